"""HTTP over TLS for the test servers: client-certificate subject, handshake on each connection's
own thread, and a refusal the client can read."""

import http.server
import select
import socket
import ssl

# A connection idle this long is closed.
CONNECTION_TIMEOUT_SECONDS = 60

SHORT_NAMES = {
    "commonName": "CN",
    "countryName": "C",
    "organizationName": "O",
    "organizationalUnitName": "OU",
    "stateOrProvinceName": "ST",
    "localityName": "L",
}


def client_subject(connection):
    """Subject of the verified client certificate, e.g. "CN=client,O=Test", or None."""
    getpeercert = getattr(connection, "getpeercert", None)
    certificate = getpeercert() if getpeercert else None
    if not certificate:
        return None
    return ",".join(f"{SHORT_NAMES.get(key, key)}={value}"
                    for rdn in certificate.get("subject", ()) for key, value in rdn)


def client_certificate(connection):
    """DER bytes of the verified client certificate, or None."""
    getpeercert = getattr(connection, "getpeercert", None)
    return getpeercert(binary_form=True) if getpeercert else None


def wait_for_close(connection, seconds):
    """Waits `seconds`, or less when the client closes `connection` (or sends anything) first: a
    reply held back for a client's time-out goes no later than the client gives up. True when
    the client did."""
    readable, _, _ = select.select([connection], [], [], seconds)
    return bool(readable)


def refuse(connection):
    """Closes after a refused handshake so that the client reads the TLS alert already sent.

    Closing with the client's request still unread would reset the connection, and the client
    might see the reset instead of the alert.
    """
    try:
        connection.shutdown(socket.SHUT_WR)
        connection.settimeout(5)
        while connection.recv(65536):
            pass
    except OSError:
        pass
    finally:
        connection.close()


class TlsHttpServer(http.server.ThreadingHTTPServer):
    """Serves HTTP over TLS on 127.0.0.1; each connection's handshake runs on its own thread."""

    daemon_threads = True

    def __init__(self, port, handler_class, context):
        super().__init__(("127.0.0.1", port), handler_class)
        self.context = context

    def handshake_refused(self, error):
        """Called with the reason of every refused handshake."""

    def finish_request(self, request, client_address):
        request.settimeout(CONNECTION_TIMEOUT_SECONDS)
        # Headers and body leave in separate writes: without this each reply waits for an ACK.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection = self.context.wrap_socket(request, server_side=True,
                                              do_handshake_on_connect=False)
        try:
            connection.do_handshake()
        except (ssl.SSLError, OSError) as error:
            self.handshake_refused(error)
            refuse(connection)
            return
        try:
            self.RequestHandlerClass(connection, client_address, self)
        except (ssl.SSLError, OSError):
            pass
        finally:
            connection.close()

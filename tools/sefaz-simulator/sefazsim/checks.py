"""Independent checks of what arrives: schema validation (lxml), signatures (xmlsec1) and the
CNPJ of a certificate (cryptography)."""

import base64
import binascii
import os
import re
import subprocess
import tempfile
import threading

from cryptography import x509
from lxml import etree

from . import xmlutil

# xmlsec1 gets this long per signature before the signature counts as not verified.
XMLSEC_TIMEOUT_SECONDS = 30


class SchemaSet:
    """The official schemas of one folder, compiled on first use and kept."""

    def __init__(self, folder):
        self.folder = folder
        self._compiled = {}
        self._lock = threading.Lock()

    def path(self, name):
        return os.path.join(self.folder, name)

    def exists(self, name):
        return os.path.isfile(self.path(name))

    def get(self, name):
        with self._lock:
            schema = self._compiled.get(name)
            if schema is None:
                schema = etree.XMLSchema(etree.parse(self.path(name)))
                self._compiled[name] = schema
            return schema

    def errors(self, name, node):
        """Validation messages of `node` (as its own document) against schema `name`."""
        schema = self.get(name)
        document = etree.ElementTree(xmlutil.standalone(node))
        if schema.validate(document):
            return []
        return [f"line {error.line}: {error.message}" for error in schema.error_log]


# ICP-Brasil: the CNPJ of a company certificate, as an otherName of its alternative names.
CNPJ_OID = x509.ObjectIdentifier("2.16.76.1.3.3")
CN_CNPJ = re.compile(r":(\d{14})$")


def certificate_cnpj(der):
    """The CNPJ a certificate (DER bytes) was issued to: its ICP-Brasil otherName, else the 14
    digits after the last ":" of its common name; None when it names none or cannot be read."""
    try:
        certificate = x509.load_der_x509_certificate(der)
    except ValueError:
        return None
    try:
        names = certificate.extensions.get_extension_for_class(x509.SubjectAlternativeName).value
        for name in names.get_values_for_type(x509.OtherName):
            if name.type_id == CNPJ_OID:
                # The value is DER: tag, one length byte and the digits.
                digits = name.value[2:].decode("ascii", "replace")
                if len(digits) == 14 and digits.isdigit():
                    return digits
    except x509.ExtensionNotFound:
        pass
    except ValueError:
        return None
    for attribute in certificate.subject.get_attributes_for_oid(x509.NameOID.COMMON_NAME):
        match = CN_CNPJ.search(str(attribute.value))
        if match:
            return match.group(1)
    return None


def signer_cnpj(signature):
    """The CNPJ of the certificate a ds:Signature carries; None without one."""
    text = signature.findtext(".//" + xmlutil.q("X509Certificate", xmlutil.DSIG_NS))
    try:
        der = base64.b64decode("".join((text or "").split()), validate=True)
    except (binascii.Error, ValueError):
        return None
    return certificate_cnpj(der) if der else None


class SignatureResult:
    def __init__(self, reference, ok, trusted, detail="", cnpj=None):
        self.reference = reference  # Id the signature points at, without "#"
        self.ok = ok  # signature and certificate chain verified
        self.trusted = trusted  # False when only the certificate chain failed
        self.detail = detail
        self.cnpj = cnpj  # CNPJ of the signing certificate, None when it names none

    def as_log(self):
        return {"id": self.reference, "ok": self.ok, "certificate_ok": self.trusted,
                "detail": self.detail}


class SignatureVerifier:
    """Verifies each enveloped signature with the xmlsec1 command against a trusted CA."""

    def __init__(self, trusted_ca):
        self.trusted_ca = trusted_ca

    def verify_all(self, message):
        """One result per ds:Signature of the message, in document order."""
        return [self.verify(signature) for signature in
                message.iter(xmlutil.q("Signature", xmlutil.DSIG_NS))]

    def verify(self, signature):
        result = self._verify(signature)
        result.cnpj = signer_cnpj(signature)
        return result

    def _verify(self, signature):
        holder = signature.getparent()
        reference = signature.find(".//" + xmlutil.q("Reference", xmlutil.DSIG_NS))
        uri = reference.get("URI", "") if reference is not None else ""
        target_id = uri[1:] if uri.startswith("#") else ""
        target = None
        if holder is not None and target_id:
            for node in holder.iter():
                if isinstance(node.tag, str) and node.get("Id") == target_id:
                    target = node
                    break
        if target is None:
            return SignatureResult(target_id, False, True, "reference not found")
        id_attr = f"{xmlutil.namespace(target)}:{xmlutil.local_name(target)}"
        document = etree.tostring(xmlutil.standalone(holder))
        with tempfile.NamedTemporaryFile(suffix=".xml") as signed:
            signed.write(document)
            signed.flush()
            ok, detail = self._xmlsec(["--trusted-pem", self.trusted_ca], id_attr, signed.name)
            if ok:
                return SignatureResult(target_id, True, True)
            # The signature itself may be right while the certificate is not trusted.
            insecure_ok, _ = self._xmlsec(["--insecure"], id_attr, signed.name)
            return SignatureResult(target_id, False, not insecure_ok, detail)

    @staticmethod
    def _xmlsec(options, id_attr, file_name):
        command = ["xmlsec1", "--verify", *options, "--id-attr:Id", id_attr, file_name]
        try:
            done = subprocess.run(command, capture_output=True, timeout=XMLSEC_TIMEOUT_SECONDS)
        except (OSError, subprocess.TimeoutExpired) as error:
            return False, str(error)
        output = done.stderr.decode("utf-8", "replace").strip()
        return done.returncode == 0, output[-500:]

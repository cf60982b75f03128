#!/usr/bin/env python3
"""Plain HTTP server on 127.0.0.1 standing in for the product server and the application server.

Prints its port on the first line of stdout, then serves until killed. Every request is appended
to the log file as one JSON line:

  {"method": "PUT", "path": "/...", "headers": [["Host", "..."], ...], "body": "...",
   "status": 200, "problems": ["..."]}

Strings hold raw bytes, one code point per byte (ISO-8859-1). "problems" lists what the server
found wrong with the request; it answers 400 when there is any.

Product server: PUT <product prefix>/produto with a JSON product, "application/json" and the
basic credentials given by --user/--password. A product whose "codigo" is --reject-codigo is
answered 500.

Application server, under <app prefix>/TMetodosOrvalia/:
  GET  EchoString/<text>          {"result": [text]}; the text "falha" gives 500 {"error": ...}
  GET  ReverseString/<text>       {"result": [text reversed]}
  GET  BuscaPessoas/<empresa>     {"result": [JSON text of the company's people]}
  POST "pUploadArquivo"           {"_parameters": [[bytes text, size, name]]} checked
  POST "DSServerModuleCreate"     {"_parameters": [object or null]}
With --app-user/--app-password other credentials get 401 {"error": ...}. Anything else: 404 with
a plain-text body.
"""

import argparse
import base64
import http.server
import json
import re
import threading
import urllib.parse

PRODUCT_PREFIX = "/datasnap/rest/TProdutoControl"
APP_PREFIX = "/datasnap/rest/TMetodosOrvalia/"

# The product's members and their kinds, in order.
TEXT, INTEGER, MONEY, DATE = "text", "integer", "money", "date"
PRODUCT_MEMBERS = (
    [(name, TEXT) for name in (
        "empresa", "codigoproduto", "descricao", "unidade", "ncm", "codigobarras", "tipoproduto",
        "codigoanp", "codigogerencial", "unsaida", "tipagem", "item", "locacao",
        "descricaoalongada", "aplicacao", "d_cor", "d_tamanho", "d_largura", "d_altura",
        "d_profundidade", "d_capacidade", "md5", "enquadramentoipi", "iat", "ippt", "stecf",
        "cest", "codigobalanca", "codigoservico")]
    + [(name, INTEGER) for name in (
        "codigo", "tributacao", "lubrificante", "grupo", "subgrupo", "marca",
        "produtosecundario", "tributacaosuperior", "isentoipi", "ativo", "grade_pai",
        "grade_filho", "controlelote", "pacote", "permitemudarvalor", "idgrupoimpressao",
        "temobscomanda", "usaprecobalanca", "validadebalanca", "produtocompermissao",
        "estoquesecundario")]
    + [(name, MONEY) for name in (
        "customedio", "custovenda", "preco", "estoque", "fatorconversao", "precoprazo",
        "precoatacado", "margemlucro", "fatorsecundario", "comissao", "peso", "estoquef",
        "estoqueg", "g_pontocompra", "g_minimo", "g_maximo", "margem1pp", "margem2pp",
        "margem1pa", "margem2pa", "margemlucro2", "descontomaximo")]
    + [("data_atualizacao", DATE)]
)
ISO_UTC = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$")

PEOPLE = {"1": [{"codigo": 1, "nome": "Ana Souza"}, {"codigo": 2, "nome": "João Lima"}]}


def is_integer(value):
    return isinstance(value, int) and not isinstance(value, bool)


def kind_problem(name, kind, value):
    if kind == TEXT and not isinstance(value, str):
        return f"{name}: text expected"
    if kind == INTEGER and not (is_integer(value) and -2**31 <= value < 2**31):
        return f"{name}: 32-bit integer expected"
    if kind == MONEY:
        if not (is_integer(value) or isinstance(value, float)):
            return f"{name}: number expected"
        text = json.dumps(value)
        if "e" in text.lower() or ("." in text and len(text.split(".")[1]) > 4):
            return f"{name}: at most four decimals expected, got {text}"
    if kind == DATE and not (isinstance(value, str) and ISO_UTC.match(value)):
        return f"{name}: ISO 8601 UTC date expected"
    return None


def product_problems(body):
    try:
        product = json.loads(body.decode("utf-8"))
    except (UnicodeDecodeError, ValueError) as error:
        return [f"body is no JSON: {error}"], None
    if not isinstance(product, dict):
        return ["body is no JSON object"], None
    problems = []
    names = [name for name, _ in PRODUCT_MEMBERS]
    if list(product) != names:
        problems.append(f"members differ: missing {sorted(set(names) - set(product))}, "
                        f"extra {sorted(set(product) - set(names))}, or out of order")
    for name, kind in PRODUCT_MEMBERS:
        if name in product:
            problem = kind_problem(name, kind, product[name])
            if problem:
                problems.append(problem)
    return problems, product


def upload_problems(parameters):
    if not (isinstance(parameters, list) and len(parameters) == 1):
        return ["one parameter expected"]
    item = parameters[0]
    if not (isinstance(item, list) and len(item) == 3 and isinstance(item[0], str)
            and is_integer(item[1]) and isinstance(item[2], str)):
        return ["[bytes text, size, name] expected"]
    text, size, name = item
    numbers = text.split(", ") if text else []
    problems = []
    if not all(n.isdigit() and int(n) <= 255 and str(int(n)) == n for n in numbers):
        problems.append("bytes text is no list of decimal bytes joined by \", \"")
    if len(numbers) != size:
        problems.append(f"size {size} differs from {len(numbers)} bytes")
    if not name or "/" in name:
        problems.append("name without folder expected")
    return problems


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def do_PUT(self):
        self.handle_request()

    def handle_request(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.body = self.rfile.read(length) if length else b""
        self.problems = []
        path, _, _ = self.path.partition("?")
        if path.startswith(APP_PREFIX):
            status, content_type, reply = self.app_method(path[len(APP_PREFIX):])
        elif path == PRODUCT_PREFIX + "/produto" and self.command == "PUT":
            status, content_type, reply = self.product()
        else:
            status, content_type, reply = 404, "text/plain", b"not found"
        if self.problems and status < 400:
            status, reply = 400, json.dumps({"error": "; ".join(self.problems)}).encode()
        self.server.record({
            "method": self.command, "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": self.body.decode("latin-1"), "status": status, "problems": self.problems})
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def credentials_match(self, user, password):
        expected = "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()
        return self.headers.get("Authorization") == expected

    def product(self):
        options = self.server.options
        if not self.credentials_match(options.user, options.password):
            return 401, "text/plain", b"unauthorized"
        if self.headers.get("Content-Type") != "application/json":
            self.problems.append("Content-Type application/json expected")
        problems, product = product_problems(self.body)
        self.problems += problems
        if product and product.get("codigo") == options.reject_codigo:
            return 500, "text/plain", b"rejected"
        return 200, "text/plain", b"OK"

    def app_method(self, rest):
        options = self.server.options
        if options.app_user and not self.credentials_match(options.app_user, options.app_password):
            return self.answer(401, {"error": "credenciais recusadas"})
        segments = [urllib.parse.unquote(s) for s in rest.split("/")]
        name, arguments = segments[0], segments[1:]
        get_methods = {
            "EchoString": lambda text: text,
            "ReverseString": lambda text: text[::-1],
            "BuscaPessoas": lambda empresa: json.dumps(PEOPLE.get(empresa, []),
                                                       ensure_ascii=False),
        }
        if self.command == "GET" and name in get_methods:
            if len(arguments) != 1:
                return self.answer(400, {"error": "one path argument expected"})
            if arguments[0] == "falha":
                return self.answer(500, {"error": "Falha simulada no servidor"})
            return self.answer(200, {"result": [get_methods[name](arguments[0])]})
        if self.command == "POST" and name in ('"pUploadArquivo"', '"DSServerModuleCreate"'):
            if self.headers.get("Content-Type") != "application/json":
                self.problems.append("Content-Type application/json expected")
            try:
                parameters = json.loads(self.body.decode("utf-8"))["_parameters"]
            except (UnicodeDecodeError, ValueError, KeyError, TypeError):
                return self.answer(400, {"error": "{\"_parameters\": [...]} expected"})
            if name == '"pUploadArquivo"':
                self.problems += upload_problems(parameters)
            elif not (len(parameters) == 1 and (parameters[0] is None
                                                or isinstance(parameters[0], dict))):
                self.problems.append("one object or null expected")
            return self.answer(200, {"result": []})
        return 404, "text/plain", b"not found"

    @staticmethod
    def answer(status, document):
        return status, "application/json", json.dumps(document, ensure_ascii=False).encode()


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, options):
        super().__init__(("127.0.0.1", 0), Handler)
        self.options = options
        self.lock = threading.Lock()

    def record(self, entry):
        with self.lock, open(self.options.log, "a", encoding="ascii") as log:
            log.write(json.dumps(entry, ensure_ascii=True) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--user", default="")
    parser.add_argument("--password", default="")
    parser.add_argument("--reject-codigo", type=int)
    parser.add_argument("--app-user", default="")
    parser.add_argument("--app-password", default="")
    server = Server(parser.parse_args())
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

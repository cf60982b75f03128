#!/usr/bin/env python3
"""Writes the built-in NF-e/NFC-e service-address table (resources/tables/OrvNFeServicos.ini)
from the authorities' published lists kept in resources/tables/webservices/.

    gen_nfe_services_table.py            rewrites the table
    gen_nfe_services_table.py --check    exits 1 when the table differs from what it would write

Layout of the table (INI, CRLF): one section per model, place and environment
("NFe_SP_P", "NFCe_AC_H"); a place served by another authoriser names that authoriser's section
in "Usar"; a service address is keyed by the service name and its version ("NfeAutorizacao_4.00");
NFC-e state sections also carry "URL-QRCode" and "URL-ConsultaNFCe".
"""

import argparse
import json
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SOURCES = ROOT / "resources" / "tables" / "webservices"
OUTPUT = ROOT / "resources" / "tables" / "OrvNFeServicos.ini"

STATES = ["AC", "AL", "AP", "AM", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
          "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RS", "RR", "SC", "SE", "SP", "TO"]
# Places of the lists and the names their sections carry.
SECTION_PLACE = {"SVCAN": "SVC-AN", "SVCRS": "SVC-RS"}
NFE_SHARED = ["SVAN", "SVRS", "SVCAN", "SVCRS", "AN"]
NFCE_SHARED = ["SVAN", "SVRS"]
ENVIRONMENTS = [("producao", "P", "1"), ("homologacao", "H", "2")]

# Service names of the lists that the program's services know by another name.
RENAMED = {"CscNFCe": "AdministrarCSCNFCe", "RecepcaoEPEC": "EventoEPEC"}
# Services of the lists that no service of the program calls.
UNUSED = {"EPECStatusServico"}
KNOWN = {"NfeStatusServico", "NfeAutorizacao", "NfeRetAutorizacao", "NfeConsultaProtocolo",
         "NfeInutilizacao", "RecepcaoEvento", "NfeConsultaCadastro", "NfeDistribuicaoDFe",
         "NfeConsultaDest", "NfeDownloadNF", "AdministrarCSCNFCe", "EventoEPEC"}
QR_CODE = "NfeConsultaQR"
# States whose NFC-e sections answer the QR-code and consultation keys only by QR-code version.
QR_BY_VERSION = {"MG"}
QR_VERSION = "2.00"

# Namespace and SOAP-action sections: the service keys they answer, the place whose production
# services give the operation and method names, and the sections naming them.
PORTAL_WSDL = "http://www.portalfiscal.inf.br/nfe/wsdl/"
WSDL_KEYS = {"NfeAutorizacao": "NFeAutorizacao", "NfeRetAutorizacao": "NFeRetAutorizacao",
             "NfeInutilizacao": "NfeInutilizacao", "NfeConsultaProtocolo": "NFeConsultaProtocolo",
             "NfeStatusServico": "NFeStatusServico", "RecepcaoEvento": "RecepcaoEvento",
             "NfeConsultaCadastro": "CadConsultaCadastro"}
WSDL_SECTIONS = [("WSDL_V4", "SVRS", "operation"), ("SOAP_V4", "SVRS", "action"),
                 ("WSDL_V4_SP", "SP", "operation"), ("SOAP_V4_SP", "SP", "action"),
                 ("SOAP_V4_BA", "BA", "action"), ("SOAP_V4_AN", "AN", "action")]
SECTION_LINKS = {"BA": [("SoapAction", "SOAP_V4_BA")], "AN": [("SoapAction", "SOAP_V4_AN")]}


def fail(message):
    sys.exit(f"gen_nfe_services_table: {message}")


def read_services(path):
    """{place: {env: [(name, version, operation, method, url)]}} of one list."""
    places = {}
    for uf in ET.parse(path).getroot().findall("UF"):
        place = uf.findtext("sigla").strip()
        places[place] = {}
        for env, _, _ in ENVIRONMENTS:
            node = uf.find(env)
            if node is None:
                fail(f"{path.name}: {place} has no <{env}>")
            places[place][env] = [
                (child.tag, child.get("version", ""), child.get("operation", ""),
                 child.get("method", ""), (child.text or "").strip())
                for child in node]
    return places


def service_keys(services):
    """Key/value lines of the services of one place and environment."""
    lines = []
    for name, version, operation, _, url in services:
        if name == QR_CODE or name in UNUSED or not url:
            continue
        name = RENAMED.get(name, name)
        if name not in KNOWN:
            fail(f"service {name} of the lists is not known to the program")
        lines.append(f"{name}_{version}={url}")
        # A layout-4.00 web service (its WSDL name ends in 4) also answers the 4.00 key; the
        # message version it carries comes from the schema files.
        if operation.endswith("4") and version != "4.00":
            lines.append(f"{name}_4.00={url}")
    return lines


def qr_code_url(services, place):
    urls = [url for name, _, _, _, url in services if name == QR_CODE and url]
    if len(urls) != 1:
        fail(f"NFC-e of {place}: {len(urls)} QR-code addresses")
    return urls[0]


def nfe_sections(nfe, authorisers):
    sections = []
    for place in STATES + NFE_SHARED:
        authoriser = authorisers.get(place)
        if authoriser is None:
            fail(f"NF-e: no authoriser for {place}")
        for env, letter, _ in ENVIRONMENTS:
            name = f"NFe_{SECTION_PLACE.get(place, place)}_{letter}"
            if authoriser == place:
                if place not in nfe:
                    fail(f"NF-e: {place} serves itself but has no services")
                lines = [f"{k}={v}" for k, v in SECTION_LINKS.get(place, [])]
                lines += service_keys(nfe[place][env])
            else:
                lines = [f"Usar=NFe_{SECTION_PLACE.get(authoriser, authoriser)}_{letter}"]
            sections.append((name, lines))
    return sections


def nfce_sections(nfce, authorisers, consultation):
    sections = []
    for place in STATES + NFCE_SHARED:
        for env, letter, code in ENVIRONMENTS:
            name = f"NFCe_{place}_{letter}"
            if place == "SVAN":
                sections.append((name, []))
                continue
            authoriser = authorisers.get(place)
            if authoriser is None:
                fail(f"NFC-e: no authoriser for {place}")
            if place not in nfce:
                fail(f"NFC-e: {place} has no addresses")
            services = nfce[place][env]
            lines = [] if authoriser == place else [f"Usar=NFCe_{authoriser}_{letter}"]
            lines += service_keys(services)
            if place in STATES:
                suffix = f"_{QR_VERSION}" if place in QR_BY_VERSION else ""
                url = consultation[code].get(place)
                if not url:
                    fail(f"NFC-e: no consultation address for {place} ({env})")
                lines.append(f"URL-QRCode{suffix}={qr_code_url(services, place)}")
                lines.append(f"URL-ConsultaNFCe{suffix}={url}")
            sections.append((name, lines))
    return sections


def wsdl_sections(nfe):
    sections = []
    for name, place, kind in WSDL_SECTIONS:
        lines = []
        for service, _, operation, method, _ in nfe[place]["producao"]:
            key = WSDL_KEYS.get(service)
            if key is None:
                continue
            value = PORTAL_WSDL + operation
            if kind == "action":
                value += "/" + method
            lines.append(f"{key}_4.00={value}")
        sections.append((name, lines))
    return sections


def render(banner, sections):
    out = [f"; {line}" for line in banner]
    for name, lines in sections:
        out.append(f"[{name}]")
        out.extend(lines)
        out.append("")
    return out


def build(sources):
    nfe = read_services(sources / "wsnfe_4.00_mod55.xml")
    nfce = read_services(sources / "wsnfe_4.00_mod65.xml")
    authorisers = json.loads((sources / "autorizadores.json").read_text(encoding="utf-8"))
    consultation = json.loads((sources / "uri_consulta_nfce.json").read_text(encoding="utf-8"))
    origin = "Gerado por tools/gen_nfe_services_table.py a partir de resources/tables/webservices."
    lines = render(["NF-e (modelo 55): enderecos dos servicos por UF e ambiente (P producao, "
                    "H homologacao).", origin],
                   nfe_sections(nfe, authorisers["55"]))
    lines += render(["NFC-e (modelo 65): servicos, QR-Code e consulta por UF e ambiente.", origin],
                    nfce_sections(nfce, authorisers["65"], consultation))
    lines += render([], wsdl_sections(nfe))
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the table in the repository instead of writing it")
    parser.add_argument("--sources", type=Path, default=SOURCES)
    parser.add_argument("--output", type=Path, default=OUTPUT)
    args = parser.parse_args()
    table = build(args.sources)
    if args.check:
        if not args.output.exists() or args.output.read_bytes() != table:
            print(f"{args.output} is not what {Path(__file__).name} writes; run it", file=sys.stderr)
            return 1
        return 0
    args.output.write_bytes(table)
    return 0


if __name__ == "__main__":
    sys.exit(main())

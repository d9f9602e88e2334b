#!/usr/bin/env bash
# The browser build's API against the native tracelet (compare.js) on the
# examples, the fuzz seed corpora, the real qPCR runs of the shared data
# (where they are) and small RDML files made here, which try the XML
# parser's encodings and failures and the zip reader's; and the API at its
# limits (limits.js). Skips (status 77) when the site is not
# built (scripts/web.sh) or Node.js is missing.
#   web_api.sh <tracelet> <source dir> <scratch dir>
set -u
tracelet=$1 source=$2 work=$3
site=$source/build-web/site
if [ ! -f "$site/dorovodoz-module.js" ] || [ ! -f "$site/dorovodoz.js" ]; then
  echo "SKIP: the site is not built (scripts/web.sh builds it into build-web/site)"
  exit 77
fi
if ! command -v node >/dev/null; then
  echo "SKIP: Node.js is not installed"
  exit 77
fi
rm -rf "$work" && mkdir -p "$work/rdml"
# One small run (a sample named with letters beyond ASCII), as plain XML in
# several encodings, broken in several ways, and zipped in several ways.
python3 - "$work/rdml" <<'EOF' || exit 1
import io, sys, zipfile
out = sys.argv[1]
def rdml(encoding, name):
    adp = "".join("<adp><cyc>%d</cyc><fluor>%.3f</fluor></adp>" % (c, 1 + 4 / (1 + 2 ** (22 - c))) for c in range(1, 41))
    return ('<?xml version="1.0" encoding="%s"?>\n<rdml xmlns="http://www.rdml.org" version="1.3">'
            '<sample id="%s"><type>unkn</type></sample><target id="G"><type>toi</type></target>'
            '<experiment id="E"><run id="R %s"><pcrFormat><rows>8</rows><columns>12</columns></pcrFormat>'
            '<react id="1"><sample id="%s"/><data><tar id="G"/>%s</data></react></run></experiment></rdml>\n'
            % (encoding, name, name, name, adp))
def put(file, data):
    with open(out + "/" + file, "wb") as f:
        f.write(data)
def zipped(members, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in members:
            z.writestr(zipfile.ZipInfo(name, (2024, 1, 2, 3, 4, 6)), data, method)
    return buffer.getvalue()
latin = "Caf\u00e9 \u00c5"
put("utf8.rdml", rdml("UTF-8", latin + " \u20ac \u6e29").encode("utf-8"))
utf16le = b"\xff\xfe" + rdml("UTF-16", latin).encode("utf-16-le")
put("utf16le.rdml", utf16le)
put("utf16le_zipped.rdml", zipped([("rdml_data.xml", utf16le)]))
put("utf16be_zipped.rdml", zipped([("rdml_data.xml", b"\xfe\xff" + rdml("UTF-16", latin).encode("utf-16-be"))]))
put("latin1.rdml", rdml("ISO-8859-1", latin).encode("latin-1"))
put("latin9.rdml", rdml("ISO-8859-15", latin + " \u20ac").encode("iso-8859-15"))
put("cp1252.rdml", rdml("windows-1252", latin + " \u20ac \u201cq\u201d").encode("cp1252"))
put("koi8r.rdml", rdml("KOI8-R", "\u0420\u041d\u041a").encode("koi8-r"))
put("unknown_encoding.rdml", rdml("x-no-such-encoding", "a").encode())
put("bad_utf8.rdml", rdml("UTF-8", "a\udcff").encode("utf-8", "surrogateescape"))
put("bad_latin1_name.rdml", rdml("UTF-8", latin).encode("latin-1"))
put("doctype.rdml", b'<!DOCTYPE rdml [<!ENTITY a "aaaa">]>' + rdml("UTF-8", "&a;").encode().split(b"?>", 1)[1])
put("cut.rdml", rdml("UTF-8", "a").encode()[:700])
put("stored.rdml", zipped([("rdml_data.xml", rdml("UTF-8", latin).encode())], zipfile.ZIP_STORED))
deflated = zipped([("rdml_data.xml", rdml("UTF-8", latin).encode())])
put("deflated.rdml", deflated)
central = bytearray(deflated)
at = central.rfind(b"PK\x01\x02") + 42  # where its entry says the member starts
central[at:at + 4] = (7).to_bytes(4, "little")
put("zip_bad_offset.rdml", bytes(central))
put("zip_cut.rdml", deflated[:-30])
broken = bytearray(deflated)
broken[60] ^= 0x55
put("zip_bad_data.rdml", bytes(broken))
put("zip_other_member.rdml", zipped([("run.xml", rdml("UTF-8", "b").encode())]))
put("zip_two_members.rdml", zipped([("a.txt", b"a"), ("b.txt", b"b")]))
EOF
folders=("$source/examples" "$source"/fuzz/corpus/*/ "$work/rdml")
[ -d "$source/../shared/qpcr" ] && folders+=("$source/../shared/qpcr")
# The API at its limits first: inputs too large or unreadable fail alone.
node "$(dirname "${BASH_SOURCE[0]}")/limits.js" "$site" "$source/examples" || exit 1
exec node "$(dirname "${BASH_SOURCE[0]}")/compare.js" "$site" "$tracelet" "$work/compare" "${folders[@]}"

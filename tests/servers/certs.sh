#!/usr/bin/env bash
# Makes the test certificates in DIR: a test CA and server certificates signed by it
# (localhost, an expired one, one for another name), a self-signed one and a CA that no
# trust store names. Trust the CA with SSL_CERT_FILE=DIR/ca.pem. Keys: DIR/*.key.
#   certs.sh DIR
# The server certificates share one key: their fingerprints differ all the same.
set -euo pipefail
dir=${1:?directory}
mkdir -p "$dir"
cd "$dir"
export OPENSSL_CONF=/dev/null
quiet() { "$@" >/dev/null 2>&1 || { echo "certs.sh: $* failed" >&2; "$@"; exit 1; }; }

new_ca() {  # new_ca NAME SUBJECT
    quiet openssl req -x509 -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" \
        -days 3650 -subj "$2" \
        -addext "basicConstraints=critical,CA:TRUE" \
        -addext "keyUsage=critical,keyCertSign,cRLSign"
}
new_ca ca "/CN=Norvane Test CA"
new_ca rogue "/CN=Unknown Test CA"
quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out server.key

# The extensions of every server certificate; SAN given per certificate.
extensions() {  # extensions SAN
    printf '%s\n' "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
        "extendedKeyUsage=serverAuth" "subjectAltName=$1"
}

signed() {  # signed NAME CN SAN ISSUER [DAYS]
    quiet openssl req -new -key server.key -subj "/CN=$2" -out "$1.csr"
    extensions "$3" >"$1.ext"
    quiet openssl x509 -req -in "$1.csr" -CA "$4.pem" -CAkey "$4.key" -CAcreateserial \
        -days "${5:-3650}" -extfile "$1.ext" -out "$1.pem"
    rm -f "$1.csr" "$1.ext"
}
local_names="DNS:localhost,IP:127.0.0.1,IP:127.0.0.2"
signed server localhost "$local_names" ca
signed other other.example.test "DNS:other.example.test" ca
signed unknown localhost "$local_names" rogue

# Expired: `openssl x509` cannot back-date, `openssl ca` can.
mkdir -p ca.db
: >ca.db/index.txt
cat >ca.db/ca.cnf <<CNF
[ca]
default_ca = test
[test]
database = $dir/ca.db/index.txt
new_certs_dir = $dir/ca.db
serial = $dir/ca.db/serial
certificate = $dir/ca.pem
private_key = $dir/ca.key
default_md = sha256
policy = anything
copy_extensions = none
unique_subject = no
[anything]
commonName = supplied
[server]
$(extensions "$local_names")
CNF
echo 1000 >ca.db/serial
quiet openssl req -new -key server.key -subj "/CN=localhost" -out expired.csr
quiet openssl ca -batch -config ca.db/ca.cnf -extensions server -in expired.csr \
    -startdate 20200101000000Z -enddate 20210101000000Z -out expired.pem -notext
rm -rf expired.csr ca.db

quiet openssl req -x509 -new -key server.key -subj "/CN=localhost" -days 3650 \
    -addext "subjectAltName=$local_names" -out self-signed.pem
rm -f ./*.srl

#!/usr/bin/env bash
# Runs the update check's HTTPS tests against a loopback server whose
# certificate comes from a throw-away CA. libcurl trusts only the system
# bundle, so the run happens in a private mount namespace where a bundle
# holding just that CA is bound over the system's; the machine's trust store
# never changes.
# Usage: run_https_tests.sh <MudHowlTests binary>
set -euo pipefail
tests_binary="$(realpath "$1")"
here="$(cd "$(dirname "$0")" && pwd)"
bundle_path=/etc/ssl/certs/ca-certificates.crt

if [ -z "${MUDHOWL_HTTPS_NAMESPACE:-}" ]; then
  export MUDHOWL_HTTPS_NAMESPACE=1
  # An unprivileged user namespace where the kernel allows one; as root a
  # plain mount namespace does the same.
  if unshare -rm true 2>/dev/null; then
    exec unshare -rm bash "$0" "$@"
  fi
  exec unshare -m bash "$0" "$@"
fi

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

make_ca() { # name
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1-ca.key" -out "$1-ca.pem" -days 2 \
    -subj "/CN=MudHowl $1 test CA" 2>/dev/null
}
make_localhost_cert() { # ca-name out-name
  openssl req -newkey rsa:2048 -nodes -keyout "$2.key" -out "$2.csr" -subj "/CN=localhost" 2>/dev/null
  printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$2.ext"
  openssl x509 -req -in "$2.csr" -CA "$1-ca.pem" -CAkey "$1-ca.key" -CAcreateserial -out "$2.pem" \
    -days 2 -extfile "$2.ext" 2>/dev/null
}

make_ca trusted
make_ca other
make_localhost_cert trusted server
make_localhost_cert other stranger
# Nothing can sign with the test CAs after this.
rm -f trusted-ca.key other-ca.key

mount --bind "$work/trusted-ca.pem" "$bundle_path"

python3 "$here/update_server.py" --cert server.pem --key server.key \
  --other-cert stranger.pem --other-key stranger.key --port-file ports &
server_pid=$!
for _ in $(seq 100); do [ -s ports ] && break; sleep 0.1; done
read -r port other_port < ports

MUDHOWL_UPDATE_TEST_PORT="$port" MUDHOWL_UPDATE_TEST_OTHER_PORT="$other_port" \
  "$tests_binary" --gtest_filter='UpdateCheckHttps*'

#!/usr/bin/env bash
# Builds the system and runs it on this host: the agent (which starts the detection engine)
# against a local stand-in for the management server.
#
# Everything the run needs that is not in the repository is made on first use under
# $TRAVIK_LOCAL_DIR (default /var/lib/travik-local): a code-signing CA that the agent is built
# to trust, a management CA with server and client certificates, the signed agent
# configuration, the plugin files and the engine's settings. Keys never leave that directory.
#
# Events appear in the management stand-in's output ($TRAVIK_LOCAL_DIR/mgmt.log, also shown
# here), detections there as one "detection report" line each, with the whole report in
# $TRAVIK_LOCAL_DIR/received-reports. Ctrl-C stops the agent, which stops the engine (it writes
# its host contexts and state first), then the stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
STATE=${TRAVIK_LOCAL_DIR:-/var/lib/travik-local}
BUILD_DIR=${BUILD_DIR:-build}
PORT=${TRAVIK_LOCAL_PORT:-7443}

if [[ $(id -u) -ne 0 ]]; then
  echo "run.sh: the agent watches the host through eBPF and must run as root" >&2
  exit 1
fi
bash scripts/setup.sh

umask 077
# The agent's installed directories (machine id, filters, control socket).
mkdir -p /usr/share/morvane/agent/filters /etc/morvane/agent
mkdir -p "$STATE/pki" "$STATE/etc" "$STATE/plugins" "$STATE/run" \
         "$STATE/zoral/cfg" "$STATE/zoral/reports" "$STATE/zoral/logs" "$STATE/zoral/ctx"
pki=$STATE/pki

# One-line base64 body of a PEM file.
pem_body() { grep -v -- '-----' "$1" | tr -d '\n'; }

make_ca() {  # name file-stem
  [[ -f $pki/$2.pem ]] && return
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=$1" \
    -keyout "$pki/$2.key" -out "$pki/$2.pem" 2>/dev/null
}
issue() {  # ca-stem file-stem common-name
  [[ -f $pki/$2.pem ]] && return
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$3" -keyout "$pki/$2.key" -out "$pki/$2.csr" 2>/dev/null
  openssl x509 -req -in "$pki/$2.csr" -CA "$pki/$1.pem" -CAkey "$pki/$1.key" -CAcreateserial \
    -days 3650 -out "$pki/$2.pem" 2>/dev/null
}
make_ca "Local Code Signing CA" sign-ca
issue sign-ca signer "Local Config Signer"
make_ca "Local Management CA" mgmt-ca
issue mgmt-ca server "mgmt.local"
issue mgmt-ca client "$(hostname)"
[[ -f $pki/client.pkcs1 ]] || openssl rsa -in "$pki/client.key" -traditional -out "$pki/client.pkcs1" 2>/dev/null

# The agent trusts configurations signed under the local code-signing CA only, so a build
# directory made for another CA (another $TRAVIK_LOCAL_DIR, or one made afresh) rebuilds it.
ca_print=$(openssl x509 -in "$pki/sign-ca.pem" -noout -fingerprint -sha256)
ca_stamp=$BUILD_DIR/.local-sign-ca
if [[ -f $ca_stamp && $(cat "$ca_stamp") != "$ca_print" ]]; then
  echo "run.sh: $BUILD_DIR was built to trust another code-signing CA than $pki/sign-ca.pem;" \
       "rebuilding the agent to trust this one"
fi
CMAKE_ARGS="${CMAKE_ARGS:-} -DTRAVIK_CODE_SIGN_CERT=$pki/sign-ca.pem" bash scripts/build.sh
echo "$ca_print" >"$ca_stamp"
cmake --build "$BUILD_DIR" --target fake-mgmt-server >/dev/null

config=$STATE/etc/config.json
cat >"$config" <<EOF
{"ServerHost": "127.0.0.1", "ServerPort": $PORT, "HttpHost": "mgmt.local", "Tls": true,
 "ConfigId": "local", "Modules": {"Detection": true, "ProcessMonitor": true}, "TlsClientCert": "$(pem_body "$pki/client.pem")",
 "TlsClientKey": "$(pem_body "$pki/client.pkcs1")", "SignCert": "$(pem_body "$pki/signer.pem")"}
EOF
openssl dgst -sha256 -sign "$pki/signer.key" -out "$config.raw" "$config"
openssl base64 -in "$config.raw" -out "$config.sig"
rm -f "$config.raw"

cat >"$STATE/plugins/procmon_config.yml" <<EOF
plugin:
  name: procmon
  meta:
    load: builtin
    type: provider
    on_panic: restart
EOF
cat >"$STATE/plugins/zoral_config.yml" <<EOF
plugin:
  name: zoral
  meta:
    load: builtin
    type: processor_provider
    on_panic: restart
config:
  zoral_path: $ROOT/$BUILD_DIR/server/zoral-server
  unix_path: $STATE/zoral/zoral-pb.sock
  configuration: $STATE/zoral/cfg
  run_zoral_on_start: true
EOF
z=$STATE/zoral
[[ -f $z/cfg/default.toml ]] || cat >"$z/cfg/default.toml" <<EOF
test = false
[logging]
log_path = "$z/logs"
log_verbose = 3
json_verbose = 3
[core.engine]
context_path = "$z/ctx"
shared_state_path = "$z/shared.state"
whitelist_reload_interval = 60
migrations_tools_path = ""
long_batch_timeout = 1000
[core.engine.queue]
global_in_memory_capacity = 100000
amortization = 2
[core.engine.suricata]
[core.engine.user_rules]
[core.server]
socket = "$z/zoral.sock"
pb_socket = "$z/zoral-pb.sock"
run_flag_file = "$z/run.flag"
[plugins]
dynsigma_skip_reload = true
mark_filters_skip_reload = true
[plugins.reporting.file]
reports_dir = "$z/reports"
EOF

# The stand-in and the tail showing its output run in sessions of their own: Ctrl-C reaches the
# agent, and the stand-in still takes what the agent sends while it stops.
echo "=== $(date '+%F %T') run.sh started" >>"$STATE/mgmt.log"
setsid "$BUILD_DIR/tests/fakes/fake-mgmt-server" --address "127.0.0.1:$PORT" --cert "$pki/server.pem" \
  --key "$pki/server.key" --client-ca "$pki/mgmt-ca.pem" --reports-dir "$STATE/received-reports" \
  >>"$STATE/mgmt.log" 2>&1 &
mgmt=$!
setsid tail -n 0 -F "$STATE/mgmt.log" 2>/dev/null &
tailer=$!
stop() {
  kill "$mgmt" "$tailer" 2>/dev/null || true
  wait "$mgmt" "$tailer" 2>/dev/null || true
}
trap stop EXIT

cat <<EOF
Agent log:        $STATE/agent.log
Engine log:       $z/logs
Events:           shown below and in $STATE/mgmt.log
Detections:       "detection report" lines below; whole reports in $STATE/received-reports
EOF
log_start=$(stat -c %s "$STATE/agent.log" 2>/dev/null || echo 0)
GRPC_DEFAULT_SSL_ROOTS_FILE_PATH=$pki/mgmt-ca.pem "$BUILD_DIR/edr/travik" run \
  -c "$config" -s "$config.sig" -t "$STATE/run" -p "$STATE/plugins" -l "$STATE/agent.log" &
agent=$!
# A stop of this script stops the agent first; the agent stops the engine.
trap 'kill -TERM "$agent" 2>/dev/null || true' INT TERM

# Ready once the agent says that its sensors run (or that none does).
announce() {
  local said
  for _ in $(seq 1200); do
    kill -0 "$agent" 2>/dev/null || return 0
    said=$(tail -c +$((log_start + 1)) "$STATE/agent.log" 2>/dev/null | sed 's/\x1b\[[0-9;]*m//g' |
           grep -m1 -o -E "Sensors started: .*|No sensor is running.*" || true)
    case $said in
      "Sensors started: "*)
        cat <<EOF

Ready: the agent watches this host (${said#Sensors started: }).
Try a detection:  cp /bin/true /tmp/agent_special_test && /tmp/agent_special_test
Stop:             Ctrl-C

EOF
        return 0 ;;
      "No sensor"*)
        echo "run.sh: the agent runs without any sensor: $said" >&2
        return 0 ;;
    esac
    sleep 0.5
  done
}
announce
wait "$agent" || wait "$agent" || true

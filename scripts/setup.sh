#!/usr/bin/env bash
# Installs every Debian package the build, the programs and the tests need.
# Idempotent: packages already present are left alone, and the package lists
# are refreshed only when something is missing.
set -euo pipefail

PACKAGES=(
  # build tools
  cmake ninja-build ccache g++ pkg-config git
  # wire schemas and gRPC
  protobuf-compiler protobuf-compiler-grpc libprotobuf-dev libgrpc++-dev
  # kernel programs
  clang llvm libbpf-dev bpftool libelf-dev zlib1g-dev
  # matching, text, data formats
  libre2-dev libpcre2-dev libicu-dev nlohmann-json3-dev libyaml-dev libtomlplusplus-dev
  # logging, formatting, command lines
  libspdlog-dev libfmt-dev libcli11-dev libsystemd-dev
  # crypto, HTTP, archives, terminal, netlink
  libssl-dev openssl libcurl4-openssl-dev libcpp-httplib-dev libboost-dev libminizip-dev
  libncurses-dev libmnl-dev iproute2
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # the control tool's dashboard is driven in a real terminal
  tmux
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Lucene grammar test compares with an independent parser that node runs; without node
# or its module that test is skipped.
ORACLE_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/core/lucene/oracle"
if command -v npm >/dev/null 2>&1 && [[ ! -d "$ORACLE_DIR/node_modules/lucene" ]]; then
  (cd "$ORACLE_DIR" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
    echo "setup: the Lucene oracle module could not be installed; its test will be skipped"
fi

# Sourced by bench/run: the 3-server chain, each server on a host of its own
# (a network namespace with its own host name, joined by a bridge), against a
# 3-node NATS cluster on the same hosts. The generator runs on a fourth host,
# sending to the first server and receiving from the last. The same
# scenario against the last server alone gives the single-server figure on
# the same path.

CHAIN_NET=10.78.0

as_host() {  # host command...: becomes the command, run as that host (call it with &)
  local host="$1"; shift
  # exec: the caller's $! is then the server itself, which clean_up ends by its id.
  exec ip netns exec "$host" unshare --uts --mount \
    sh -c 'hostname "$0" && mount --bind "$1" /etc/hosts && shift && exec "$@"' \
    "$host" "$WORK/hosts" "$@"
}

make_hosts() {
  ip netns add tbenchsw 2>/dev/null || return 1
  NAMESPACES+=(tbenchsw)
  ip -n tbenchsw link add br0 type bridge
  printf '127.0.0.1 localhost\n' > "$WORK/hosts"
  for i in 0 1 2 3; do
    local host="tbench$i" address="$CHAIN_NET.$((10 + i))"
    ip netns add "$host"
    NAMESPACES+=("$host")
    ip -n tbenchsw link add "p$i" type veth peer name eth0 netns "$host"
    ip -n tbenchsw link set "p$i" master br0 up
    ip -n "$host" addr add "$address/24" dev eth0
    ip -n "$host" link set eth0 up
    ip -n "$host" link set lo up
    printf '%s %s\n' "$address" "$host" >> "$WORK/hosts"
  done
  ip -n tbenchsw link set br0 up
}

start_chain() {
  # The last first: each server dials the next one at start.
  for i in 3 2 1; do
    local folder="$WORK/chain$i"
    mkdir -p "$folder"
    cp "$BUILD/host/TarvikSrv" "$folder/"
    {
      printf '[Connection]\nClientPort=6666\nServerPort=6667\n'
      if [ $i -lt 3 ]; then
        printf '[General]\nServerCount=1\n[Server1]\nIP=%s.%s\nPort=6667\n' "$CHAIN_NET" "$((11 + i))"
      fi
    } > "$folder/TarvikSrv.ini"
    as_host "tbench$i" "${SERVER_CPU[@]}" "$folder/TarvikSrv" "-Ntbenchchain$i" >"$folder/log" 2>&1 &
    STARTED+=("$!")
    wait_port "$CHAIN_NET.$((10 + i))" 6667 "tbench$i"
  done
  local routes="nats://$CHAIN_NET.11:6222,nats://$CHAIN_NET.12:6222,nats://$CHAIN_NET.13:6222"
  for i in 1 2 3; do
    local address="$CHAIN_NET.$((10 + i))"
    as_host "tbench$i" "${SERVER_CPU[@]}" "$NATS_SERVER" -a "$address" -p 4222 -n "tbench$i" \
      --cluster "nats://$address:6222" --routes "$routes" >"$WORK/nats-chain$i.log" 2>&1 &
    STARTED+=("$!")
    wait_port "$address" 4222 "tbench$i"
  done
  sleep 2  # links dialled, routes formed
}

run_chain() {  # rounds seconds
  make_hosts || return 1
  start_chain
  local first="$CHAIN_NET.11" last="$CHAIN_NET.13"
  local options=(--scenario fanout --count 100 --body 64 --window 1000 --seconds "$2")
  echo "== 3-server chain"
  for round in $(seq 1 "$1"); do
    generate tarvik "chain 3 hosts" "$round" tbench0 -- --protocol tarvik --host "$first" \
      --port 6666 --receive-host "$last" --receive-port 6666 "${options[@]}"
    generate tarvik "chain single host" "$round" tbench0 -- --protocol tarvik --host "$last" \
      --port 6666 "${options[@]}"
    generate nats "chain 3 hosts" "$round" tbench0 -- --protocol nats --host "$first" \
      --port 4222 --receive-host "$last" --receive-port 4222 "${options[@]}"
    generate nats "chain single host" "$round" tbench0 -- --protocol nats --host "$last" \
      --port 4222 "${options[@]}"
  done
}

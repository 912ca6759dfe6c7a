# Sourced by the stages that start a binkd of their own: free_port prints a
# loopback TCP port that nothing listens on, or calls the caller's fail. It
# lies below the ports the system hands out for outgoing connections: a
# polling binkd leaves many of those in TIME_WAIT, and a listener cannot
# bind one of them.
free_port() {
  local port attempt low=32768
  read -r low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true
  [ "$low" -gt 11000 ] || fail "no room for a port below the local port range, which starts at $low"
  for attempt in $(seq 50); do
    port=$((10000 + RANDOM % (low - 10000)))
    if ! timeout 2 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port" 2>/dev/null; then
      echo "$port"
      return
    fi
  done
  fail "no free loopback port found"
}

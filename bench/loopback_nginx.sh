# Shared by the benchmarks that use nginx (sourced, not run): nginx with one
# worker (or more) on a loopback port serving a folder, the download benchmarks'
# set-up, and the timing helpers.

# A free TCP port on loopback.
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Starts nginx serving ROOT on $port, its files under WORK/nginx, with EXTRA
# server directives; sets $nginx to its process and waits until PROBE (a
# path) answers. COMMAND_PREFIX (such as a taskset) goes before nginx.
# WORKERS (1 by default) worker processes, each taking up to CONNECTIONS
# (4096 by default); one worker runs without a master process, more under
# one ($nginx is then the master). Needs $port set.
start_loopback_nginx() {
  work_dir=$1; root=$2; probe=$3; extra=${4:-}; command_prefix=${5:-}; nginx_workers=${6:-1}; nginx_connections=${7:-4096}
  master=on
  [ "$nginx_workers" = 1 ] && master=off
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
  mkdir -p "$work_dir/nginx/logs"
  # user root: inside a benchmark's own user namespace only root is mapped,
  # so nginx could not hand its temporary folders to nobody; a user other
  # than root has the directive ignored.
  cat > "$work_dir/nginx/nginx.conf" <<NGINX
daemon off;
master_process $master;
user root;
worker_processes $nginx_workers;
error_log $work_dir/nginx/logs/error.log;
pid $work_dir/nginx/nginx.pid;
events { worker_connections $nginx_connections; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_timeout 65;
  keepalive_requests 100000;
  client_body_temp_path $work_dir/nginx;
  proxy_temp_path $work_dir/nginx;
  fastcgi_temp_path $work_dir/nginx;
  uwsgi_temp_path $work_dir/nginx;
  scgi_temp_path $work_dir/nginx;
  server { listen 127.0.0.1:$port; root $root; $extra }
}
NGINX
  $command_prefix "$nginx_bin" -p "$work_dir/nginx" -c "$work_dir/nginx/nginx.conf" -e "$work_dir/nginx/logs/error.log" \
    2> "$work_dir/nginx/logs/stderr" &
  nginx=$!
  i=0
  until curl -s -o /dev/null "http://127.0.0.1:$port$probe"; do
    i=$((i + 1)); [ $i -gt 100 ] && { echo "nginx did not start" >&2; cat "$work_dir/nginx/logs/"* >&2; exit 1; }
    sleep 0.1
  done
}

# What the download benchmarks share before their site is made: nginx and
# wget at hand, $work (a new folder, removed at exit with nginx stopped
# first), $nginx empty until started, and a free $port.
prepare_download_bench() {
  command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "nginx is missing: sh deps.sh test" >&2; exit 2; }
  command -v wget >/dev/null || { echo "wget is missing: sh deps.sh test" >&2; exit 2; }
  work=$(mktemp -d)
  nginx=""
  trap '[ -z "$nginx" ] || kill $nginx 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT
  port=$(free_port)
}

now() { date +%s.%N; }
elapsed() { echo "$1 $2" | awk '{printf "%.4f", $2 - $1}'; }
# The median of the numbers on standard input (blank-separated).
median() { tr ' ' '\n' | grep . | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

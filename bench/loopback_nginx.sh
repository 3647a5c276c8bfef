# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the bench scripts: an nginx of our own on 127.0.0.1, serving DIR/www.
# start_loopback_nginx DIR CONNECTIONS PROBE_PATH [HTTP_LINES [SERVER_LINES]]
#   sets $port and $nginx_pid and returns once PROBE_PATH answers; the caller stops it.
start_loopback_nginx() {
  local dir=$1 connections=$2 probe=$3 http_lines=${4:-} server_lines=${5:-}
  port=$(( (RANDOM % 10000) + 21000 ))
  cat >"$dir/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log;
events { worker_connections $connections; }
http {
  access_log off;
  client_body_temp_path $dir/tmp_body;
  proxy_temp_path $dir/tmp_proxy;
  fastcgi_temp_path $dir/tmp_fastcgi;
  uwsgi_temp_path $dir/tmp_uwsgi;
  scgi_temp_path $dir/tmp_scgi;
  $http_lines
  server {
    listen 127.0.0.1:$port backlog=$connections;
    root $dir/www;
    $server_lines
  }
}
CONF
  /usr/sbin/nginx -e "$dir/nginx-error.log" -p "$dir" -c "$dir/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null -r 0-0 "http://127.0.0.1:$port$probe" && return 0
    sleep 0.05
  done
  echo "nginx did not start on 127.0.0.1:$port (see $dir/nginx-error.log)" >&2
  return 1
}

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The worker and wget mirroring the same trees from nginx on loopback, side by side in
# one run, each run of the one right after the other's:
#   1. a generated site (PAGES pages in sections, a style sheet with images, shared
#      images, robots.txt) with -m;
#   2. Python 3.11's HTML documentation as Debian's python3.11-doc installs it
#      (/usr/share/doc/python3.11/html, 530 real pages) with -q -m -np -p <url>/index.html;
#   3. PostgreSQL 15's HTML documentation as Debian's postgresql-doc-15 installs it
#      (/usr/share/doc/postgresql-doc-15/html, ~1,170 small files), the same way: the
#      per-file cost of both.
# For each: the medians of wall time, CPU (user + sys) and peak RSS of both, the ratios
# against the goals, and whether both saved the same files (names and hashes). The worker
# runs alone, with its arguments on the command line.
# Usage: recursive_vs_wget.sh WORKER [PAGES] [RUNS]
set -euo pipefail
worker=${1:?worker path}
pages=${2:-2000}
runs=${3:-3}
docs=/usr/share/doc/python3.11/html
pgdocs=/usr/share/doc/postgresql-doc-15/html

dir=$(mktemp -d /tmp/pullvex-bench-recursive-XXXXXX)
nginx_pid=""
stop_nginx() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
}
cleanup() {
  stop_nginx
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/site/www" "$dir/runtime"
chmod 700 "$dir/runtime"

/usr/bin/python3 - "$dir/site/www" "$pages" <<'PY'
import os, random, sys
root, pages = sys.argv[1], int(sys.argv[2])
random.seed(7)
sections = 20
per_section = max(1, (pages - 1 - sections) // sections)
names = ["index.html"] + [f"s{s:02d}/index.html" for s in range(sections)]
names += [f"s{s:02d}/p{p:04d}.html" for s in range(sections) for p in range(per_section)]
names = names[:pages]
while len(names) < pages:
    names.append(f"extra/p{len(names):05d}.html")
images = [f"img/i{i:02d}.png" for i in range(50)]
def write(path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
for image in images:
    write(image, os.urandom(random.randint(2000, 20000)))
write("css/bg.png", os.urandom(3000))
write("css/site.css", b"body { background: url(bg.png) } h1 { color: #333 }\n")
write("robots.txt", b"User-agent: *\nDisallow: /private/\n")
write("private/hidden.html", b"<p>not for crawlers</p>")
for i, name in enumerate(names):
    depth = name.count("/")
    up = "../" * depth
    links = [names[(i + 1) % len(names)], names[i - 1]] + random.sample(names, 3)
    body = [f"<!DOCTYPE html><html><head><title>Page {i}</title>",
            f'<link rel="stylesheet" href="{up}css/site.css"></head><body><h1>Page {i}</h1>']
    body += [f'<a href="{up}{link}">{link}</a>' for link in links]
    body.append(f'<a href="{up}private/hidden.html">hidden</a>')
    body.append(f'<img src="{up}{random.choice(images)}" alt="">')
    body.append("<p>" + "Lorem ipsum dolor sit amet. " * random.randint(20, 200) + "</p></body></html>\n")
    write(name, "\n".join(body).encode())
PY

. "$(dirname "$0")/loopback_nginx.sh"

measure() {  # OUT command... → one line "wall cpu rss_kib" appended to OUT
  local out=$1
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$dir/time.txt" "$@" >/dev/null 2>&1 || true
  tail -1 "$dir/time.txt" | awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' >>"$out"
}

listing() {  # the files below a directory with their hashes, by relative name
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 md5sum)
}

median_of() {  # FILE COLUMN
  awk -v c="$2" '{ print $c }' "$1" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

# side_by_side NAME ROOT START_PATH WALL_GOAL CPU_GOAL RSS_GOAL OPTION...
side_by_side() {
  local name=$1 root=$2 start=$3 wall_goal=$4 cpu_goal=$5 rss_goal=$6
  shift 6
  local work="$dir/$name"
  mkdir -p "$work"
  [ -e "$work/www" ] || ln -s "$root" "$work/www"
  start_loopback_nginx "$work" 256 "$start" "include /etc/nginx/mime.types;"
  local url="http://127.0.0.1:$port$start"
  rm -f "$work/worker.runs" "$work/wget.runs"
  for _ in $(seq "$runs"); do
    rm -rf "$work/out"
    PULLVEX_RUNTIME="$dir/runtime" measure "$work/worker.runs" \
      "$worker" --progress=bar:force -t 1 -T 60 -Y off "$@" -P "$work/out/worker" "$url"
    measure "$work/wget.runs" wget -t 1 -T 60 "$@" -P "$work/out/wget" "$url"
  done
  stop_nginx
  listing "$work/out/worker" >"$work/worker.files"
  listing "$work/out/wget" >"$work/wget.files"
  echo "== $name: $(find -L "$work/www/" -type f | wc -l) files served, options: $* $url"
  printf '%-8s %8s %8s %10s   (medians of %s runs)\n' "" wall cpu "peak RSS" "$runs"
  local tool
  for tool in worker wget; do
    printf '%-8s %7ss %7ss %7s MB\n' "$tool" "$(median_of "$work/$tool.runs" 1)" "$(median_of "$work/$tool.runs" 2)" \
      "$(awk -v k="$(median_of "$work/$tool.runs" 3)" 'BEGIN { printf "%.1f", k / 1024 }')"
  done
  awk -v a="$(median_of "$work/worker.runs" 1)" -v b="$(median_of "$work/wget.runs" 1)" \
      -v c="$(median_of "$work/worker.runs" 2)" -v d="$(median_of "$work/wget.runs" 2)" \
      -v e="$(median_of "$work/worker.runs" 3)" -v f="$(median_of "$work/wget.runs" 3)" \
      -v wg="$wall_goal" -v cg="$cpu_goal" -v rg="$rss_goal" 'BEGIN {
    printf "worker/wget: wall %.2f (goal: at most %s), CPU %.2f (goal: at most %s), peak RSS %.2f (goal: at most %s)\n",
           a / b, wg, c / d, cg, e / f, rg }'
  echo "files: worker $(wc -l <"$work/worker.files"), wget $(wc -l <"$work/wget.files")"
  if diff -q "$work/worker.files" "$work/wget.files" >/dev/null; then
    echo "same set of files, same contents"
  else
    echo "the sets differ (< worker, > wget):"
    diff "$work/worker.files" "$work/wget.files" | head -40
  fi
}

side_by_side site "$dir/site/www" / 1.00 - - -m
if [ -d "$docs" ]; then
  side_by_side python3.11-doc "$docs" /index.html 0.70 0.70 2.00 -q -m -np -p
else
  echo "== python3.11-doc: $docs is missing (scripts/setup.sh installs python3.11-doc)"
fi
if [ -d "$pgdocs" ]; then
  side_by_side postgresql-doc-15 "$pgdocs" /index.html - 1.00 - -q -m -np -p
else
  echo "== postgresql-doc-15: $pgdocs is missing (scripts/setup.sh installs postgresql-doc-15)"
fi

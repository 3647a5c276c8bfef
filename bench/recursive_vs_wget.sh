#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The worker and wget mirroring the same generated site (PAGES pages in sections, a style
# sheet with images, shared images, robots.txt) from nginx on loopback, side by side:
# wall time of each run, the ratio, and whether both saved the same files (names and
# hashes). The worker runs alone, with its arguments on the command line.
# Usage: recursive_vs_wget.sh WORKER [PAGES] [RUNS]
set -euo pipefail
worker=${1:?worker path}
pages=${2:-2000}
runs=${3:-3}

dir=$(mktemp -d /tmp/pullvex-bench-recursive-XXXXXX)
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/www" "$dir/runtime"
chmod 700 "$dir/runtime"

/usr/bin/python3 - "$dir/www" "$pages" <<'PY'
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
start_loopback_nginx "$dir" 256 /index.html "include /etc/nginx/mime.types;"
url="http://127.0.0.1:$port/"

worker_args=(--progress=bar:force -t 1 -T 60 -Y off -m -P "$dir/out/worker" "$url")

run_one() {  # command... → wall seconds
  /usr/bin/time -f "%e" -o "$dir/time.txt" "$@" >/dev/null 2>&1 || true
  cat "$dir/time.txt" | tail -1
}

listing() {  # the files below a directory with their hashes, by relative name
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 md5sum)
}

worker_walls=""
wget_walls=""
for _ in $(seq "$runs"); do
  rm -rf "$dir/out"
  worker_walls+="$(PULLVEX_RUNTIME="$dir/runtime" run_one "$worker" "${worker_args[@]}") "
  wget_walls+="$(run_one wget -m -t 1 -T 60 -P "$dir/out/wget" "$url") "
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
worker_median=$(echo "$worker_walls" | median)
wget_median=$(echo "$wget_walls" | median)

listing "$dir/out/worker" > "$dir/worker.files"
listing "$dir/out/wget" > "$dir/wget.files"
echo "site: $pages pages, $(find "$dir/www" -type f | wc -l) files, $(du -sh "$dir/www" | cut -f1)"
printf '%-8s %8s   runs: %s\n' worker "${worker_median}s" "$worker_walls"
printf '%-8s %8s   runs: %s\n' wget "${wget_median}s" "$wget_walls"
awk -v a="$worker_median" -v b="$wget_median" 'BEGIN { printf "ratio worker/wget: %.2f (goal: at most 1.00)\n", a / b }'
echo "files: worker $(wc -l < "$dir/worker.files"), wget $(wc -l < "$dir/wget.files")"
if diff -q "$dir/worker.files" "$dir/wget.files" >/dev/null; then
  echo "same set of files, same contents"
else
  echo "the sets differ (< worker, > wget):"
  diff "$dir/worker.files" "$dir/wget.files" | head -40
fi

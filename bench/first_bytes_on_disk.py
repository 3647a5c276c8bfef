#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Watches a folder until its files hold BYTES of written data and prints when that was, in
# seconds since START (a `date +%s.%N` time). Written data is what lseek's SEEK_DATA finds,
# so space a tool only reserved (fallocate, a sparse size) does not count.
#   first_bytes_on_disk.py DIR START BYTES
import os
import sys
import time

folder, start, wanted = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])


def written(path):
    total = 0
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return 0
    try:
        end = os.fstat(fd).st_size
        offset = 0
        while offset < end:
            try:
                data = os.lseek(fd, offset, os.SEEK_DATA)
            except OSError:
                break
            hole = os.lseek(fd, data, os.SEEK_HOLE)
            total += hole - data
            offset = hole
    finally:
        os.close(fd)
    return total


while True:
    total = 0
    try:
        for entry in os.scandir(folder):
            if entry.is_file(follow_symlinks=False):
                total += written(entry.path)
    except OSError:
        pass
    if total >= wanted:
        print("%.3f" % (time.time() - start))
        break
    time.sleep(0.001)

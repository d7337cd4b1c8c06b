#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
# The benchmark's printer: an AppSocket listener on 127.0.0.1 that reads every connection to
# its end and then appends "END-TIME BYTES" (seconds since the epoch) to a log, one line a job.
#
#   bench/appsocket_device.py PORT-FILE LOG-FILE     (the port it took is written to PORT-FILE)
import socket, sys, threading, time, os
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(listener.getsockname()[1]))
os.rename(sys.argv[1] + ".new", sys.argv[1])
lock = threading.Lock()


def take(conn):
    total = 0
    while True:
        data = conn.recv(1 << 20)
        if not data:
            break
        total += len(data)
    end = time.time()
    conn.close()
    with lock, open(sys.argv[2], "a") as log:
        log.write("%.6f %d\n" % (end, total))


while True:
    conn, _ = listener.accept()
    threading.Thread(target=take, args=(conn,), daemon=True).start()

#!/bin/sh
# Regenerates the QR-code pictures of the support windows and the home page
# (zint). The codes carry loopback addresses of the local stand-in service.
set -e
cd "$(dirname "$0")"
base=http://127.0.0.1:8780
zint -b 58 --scale=4 --border=2 -d "$base/kefu/chat" -o kefu_code.png
zint -b 58 --scale=4 --border=2 -d "$base/down/android" -o android_code.png
zint -b 58 --scale=4 --border=2 -d "$base/miniapp" -o miniapp_code.png
zint -b 58 --scale=3 --border=2 -d "$base/kefu/wx" -o wx_code.png

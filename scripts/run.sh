#!/bin/bash
# The main job: prints one example report through the print job.
#
#   scripts/run.sh EXAMPLE [OUT.pdf] [--printer NAME]
#
# EXAMPLE is sales, invoice, chart or labels. Builds what is needed (build/,
# or $QVR_BUILD_DIR; QVR_RUN_NO_BUILD=1 uses that build as it is), then
# prints the example with its data and command file:
#
#   - without --printer into OUT.pdf (default out/EXAMPLE.pdf, replaced
#     when it exists). The print job takes its paper and settings from a
#     CUPS queue even when it writes a file, so a private CUPS scheduler is
#     started for the run in a temporary folder, with one queue on a PPD
#     written here (A3, A4, A5, B4, B5, letter, legal, postcard; nothing
#     is sent to it). The machine's own scheduler is neither needed nor
#     touched. The scheduler is stopped by its pid and its folder removed
#     however the script ends.
#   - with --printer to that CUPS queue of the machine's scheduler.
#
# Prints "EXAMPLE: N pages -> WHERE".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QVR_BUILD_DIR:-$root/build}
usage() { echo "usage: scripts/run.sh sales|invoice|chart|labels [OUT.pdf] [--printer NAME]" >&2; exit 2; }

example=""; out=""; printer=""
while [ $# -gt 0 ]; do
    case "$1" in
        --printer) [ $# -ge 2 ] || usage; printer=$2; shift 2 ;;
        -h|--help) usage ;;
        -*) usage ;;
        *) if [ -z "$example" ]; then example=$1; elif [ -z "$out" ]; then out=$1; else usage; fi; shift ;;
    esac
done
case "$example" in sales|invoice|chart|labels) ;; *) usage ;; esac
if [ -n "$printer" ] && [ -n "$out" ]; then
    echo "run.sh: give either OUT.pdf or --printer" >&2
    exit 2
fi

if [ "${QVR_RUN_NO_BUILD:-0}" != 1 ]; then
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    cmake --build "$build" -j4 --target qvrprobe examples >/dev/null
fi
probe=$build/tools/qvrprobe
dir=$build/examples/$example
[ -x "$probe" ] && [ -f "$dir/$example.qvd" ] || { echo "run.sh: $probe or $dir/$example.qvd is missing" >&2; exit 1; }

# A PPD of a plain page printer with the usual papers, A4 by default, and
# no unprintable border.
write_ppd() {
    printf '%s\n' '*PPD-Adobe: "4.3"' '*FormatVersion: "4.3"' '*FileVersion: "1.0"' '*LanguageVersion: English' \
        '*LanguageEncoding: ISOLatin1' '*PCFileName: "QVRPDF.PPD"' '*Manufacturer: "Quorvel"' \
        '*Product: "(Quorvel PDF)"' '*ModelName: "Quorvel PDF"' '*ShortNickName: "Quorvel PDF"' \
        '*NickName: "Quorvel PDF"' '*PSVersion: "(3010.000) 0"' '*LanguageLevel: "3"' '*ColorDevice: True' \
        '*DefaultColorSpace: RGB' '*FileSystem: False' '*Throughput: "1"' '*LandscapeOrientation: Plus90' \
        '*TTRasterizer: Type42' '*cupsFilter: "application/vnd.cups-pdf 0 -"' '*HWMargins: 0 0 0 0'
    # keyword|text|width|height (points)
    local papers=("A3|A3 297 x 420 mm|842|1191" "A4|A4 210 x 297 mm|595|842" "A5|A5 148 x 210 mm|420|595"
                  "B4|JIS B4 257 x 364 mm|729|1032" "B5|JIS B5 182 x 257 mm|516|729" "Letter|US Letter|612|792"
                  "Legal|US Legal|612|1008" "Postcard|Postcard 100 x 148 mm|283|420")
    local kind p key text w h
    for kind in PageSize PageRegion; do
        echo "*OpenUI *$kind/Media Size: PickOne"
        echo "*OrderDependency: 10 AnySetup *$kind"
        echo "*Default$kind: A4"
        for p in "${papers[@]}"; do
            IFS='|' read -r key text w h <<<"$p"
            echo "*$kind $key/$text: \"<</PageSize[$w $h]>>setpagedevice\""
        done
        echo "*CloseUI: *$kind"
    done
    for kind in ImageableArea PaperDimension; do
        echo "*Default$kind: A4"
        for p in "${papers[@]}"; do
            IFS='|' read -r key text w h <<<"$p"
            if [ $kind = ImageableArea ]; then echo "*$kind $key/$text: \"0 0 $w $h\""
            else echo "*$kind $key/$text: \"$w $h\""; fi
        done
    done
    echo '*DefaultFont: Courier'
    echo '*Font Courier: Standard "(002.004S)" Standard ROM'
}

cups_dir=""; cups_pid=""
stop_cups() {
    if [ -n "$cups_pid" ]; then
        kill "$cups_pid" 2>/dev/null || true
        wait "$cups_pid" 2>/dev/null || true
        cups_pid=""
    fi
    [ -z "$cups_dir" ] || rm -rf "$cups_dir"
}

# Starts the private scheduler and makes the queue $queue; the environment
# then points CUPS clients (the probe included) at it.
queue=qvr_pdf
start_cups() {
    for tool in /usr/sbin/cupsd /usr/sbin/lpadmin; do
        [ -x "$tool" ] || { echo "run.sh: $tool is missing (run scripts/setup.sh)" >&2; exit 1; }
    done
    trap stop_cups EXIT
    trap 'exit 130' INT TERM
    # /tmp: a socket path holds at most 107 bytes.
    cups_dir=$(mktemp -d /tmp/qvr-run-XXXXXX)
    chmod 755 "$cups_dir"
    mkdir -p "$cups_dir"/{run,spool,cache,state,tmp,log,ppd,home}
    chmod 755 "$cups_dir"/*
    local sock=$cups_dir/run/cups.sock
    printf '%s\n' "Listen $sock" 'LogLevel warn' 'Browsing No' 'WebInterface No' 'MaxLogSize 0' \
        '<Location />' '  Order allow,deny' '  Allow all' '</Location>' \
        '<Location /admin>' '  Order allow,deny' '  Allow all' '</Location>' >"$cups_dir/cupsd.conf"
    printf '%s\n' "ServerRoot $cups_dir" "RequestRoot $cups_dir/spool" "CacheDir $cups_dir/cache" \
        "StateDir $cups_dir/state" "TempDir $cups_dir/tmp" "ErrorLog $cups_dir/log/error_log" \
        "AccessLog $cups_dir/log/access_log" "PageLog $cups_dir/log/page_log" "Printcap $cups_dir/printcap" \
        "ServerBin /usr/lib/cups" "DataDir /usr/share/cups" >"$cups_dir/cups-files.conf"
    # Not run as root, the scheduler runs as this user, whose group may
    # then make queues.
    if [ "$(id -u)" -ne 0 ]; then
        printf '%s\n' "User $(id -un)" "Group $(id -gn)" "SystemGroup $(id -gn)" >>"$cups_dir/cups-files.conf"
    fi
    /usr/sbin/cupsd -f -c "$cups_dir/cupsd.conf" -s "$cups_dir/cups-files.conf" >"$cups_dir/cupsd.out" 2>&1 &
    cups_pid=$!
    local i
    for ((i = 0; i < 200; i++)); do
        [ -S "$sock" ] && break
        if ! kill -0 "$cups_pid" 2>/dev/null; then cups_pid=""; break; fi
        sleep 0.05
    done
    if [ ! -S "$sock" ]; then
        echo "run.sh: the private CUPS scheduler did not start:" >&2
        cat "$cups_dir/cupsd.out" "$cups_dir/log/error_log" 2>/dev/null >&2 || true
        exit 1
    fi
    export CUPS_SERVER=$sock CUPS_SERVERROOT=$cups_dir HOME=$cups_dir/home
    unset LPDEST PRINTER
    write_ppd >"$cups_dir/$queue.ppd"
    if ! /usr/sbin/lpadmin -p "$queue" -E -v file:/dev/null -P "$cups_dir/$queue.ppd" >"$cups_dir/lpadmin.out" 2>&1; then
        echo "run.sh: the queue cannot be made:" >&2
        cat "$cups_dir/lpadmin.out" >&2
        exit 1
    fi
}

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
args=("$example.qvd" --cmd "$example.cmd")
if [ -n "$printer" ]; then
    args+=(--printer "$printer")
    where="printer $printer"
else
    [ -n "$out" ] || out="$root/out/$example.pdf"
    mkdir -p "$(dirname "$out")"
    out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
    rm -f "$out"
    start_cups
    args+=(--printer "$queue" --out "$out")
    where=$out
fi
if ! result=$(cd "$dir" && "$probe" print "${args[@]}" 2>&1); then
    echo "$result" >&2
    echo "run.sh: printing $example failed" >&2
    exit 1
fi
pages=$(echo "$result" | sed -n 's/^pages: //p')
echo "$example: $pages pages -> $where"

# Shared by the serving benchmarks (sourced, not run): Brimfell on port 80
# of the benchmark's own network namespace, serving a folder.

# Starts BINARY serving ROOT, its settings, runtime files and pages under
# WORK (config/, pages/); sets $brimfell to its process and waits until the
# start-up is done and PROBE (a path) answers. COMMAND_PREFIX (such as a
# taskset) goes before the binary; OPTIONS after it; PORT (80 by default)
# is the one OPTIONS make it serve on; SETTINGS (lines such as
# "workers"=dword:00000002) go into its settings file after the folder.
start_loopback_brimfell() {
  binary_path=$1; work_dir=$2; root=$3; probe=$4; command_prefix=${5:-}; options=${6:-}; probe_port=${7:-80}
  settings=${8:-}
  mkdir -p "$work_dir/config/brimfell" "$work_dir/pages"
  { printf 'REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brimfell]\n"path"="%s"\n' "$root"
    [ -z "$settings" ] || printf '%s\n' "$settings"; } > "$work_dir/config/brimfell/registry.reg"
  XDG_RUNTIME_DIR="$work_dir" XDG_CONFIG_HOME="$work_dir/config" TMPDIR="$work_dir/pages" QT_QPA_PLATFORM=offscreen \
    $command_prefix "$binary_path" $options 2> "$work_dir/brimfell.log" &
  brimfell=$!
  tries=0
  until grep -q "correctement initialis" "$work_dir/brimfell.log" && curl -s -o /dev/null "http://127.0.0.1:$probe_port$probe"; do
    tries=$((tries + 1))
    [ $tries -gt 100 ] && { echo "Brimfell did not start" >&2; cat "$work_dir/brimfell.log" >&2; exit 1; }
    sleep 0.1
  done
}

# Sourced by the scripts that build and run tests: how many jobs they run at
# once. `-j N`, `-jN`, `--jobs N` or `--jobs=N` among the arguments, else the
# environment's VEK_JOBS, else every core. Sets `jobs`, exports it as VEK_JOBS
# for the scripts these call, and leaves the other arguments in `args`.
vek_jobs() {
  jobs=${VEK_JOBS:-}
  args=()
  while [ $# -gt 0 ]; do
    case "$1" in
      -j|--jobs) jobs=${2:-}; shift ;;
      -j*) jobs=${1#-j} ;;
      --jobs=*) jobs=${1#--jobs=} ;;
      *) args+=("$1") ;;
    esac
    shift
  done
  [ -n "$jobs" ] || jobs=$(nproc 2>/dev/null || echo 2)
  case "$jobs" in
    ''|*[!0-9]*|0*) echo "$(basename "$0"): the job count must be a positive number, not '$jobs'" >&2; exit 2 ;;
  esac
  export VEK_JOBS=$jobs
}

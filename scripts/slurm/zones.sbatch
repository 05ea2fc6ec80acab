#!/usr/bin/env bash
# zelmora's zones on a Slurm cluster: a job array of PARTS parts, each task
# running one part of the zones (zelmora --part I/PARTS), and a merge job
# that runs once every part has ended well (--dependency=afterok) and joins
# the part files into the reports (zelmora --merge BASENAME).
#
# Submit from the folder the reports go to:
#   scripts/slurm/zones.sbatch PARTS [zelmora options] in_image out_file ...
# The zelmora arguments are those of a run over all zones (--zones or
# --tiles); out_file is the basename the merge joins. --overwrite and --quiet
# go to the merge too. The part files (out_file.part-I-of-PARTS) stay beside
# the reports. ZELMORA names the program (default: zelmora on
# the PATH). sbatch's own settings come from its SBATCH_* variables (for
# example SBATCH_PARTITION, SBATCH_TIMELIMIT) or the #SBATCH lines below.
#SBATCH --job-name=zelmora-zones
#SBATCH --output=zelmora-zones-%A_%a.out
set -euo pipefail

zelmora=${ZELMORA:-zelmora}

usage() {
  echo "usage: $0 PARTS [zelmora options] in_image out_file cellsize ..." >&2
  exit 2
}

[ $# -ge 1 ] || usage
parts=$1
shift
case "$parts" in '' | *[!0-9]* | 0*) usage ;; esac

if [ -n "${SLURM_ARRAY_TASK_ID:-}" ]; then
  # A task of the array: part SLURM_ARRAY_TASK_ID + 1 of parts.
  exec "$zelmora" --part "$((SLURM_ARRAY_TASK_ID + 1))/$parts" "$@"
fi

# On the submitting machine. zelmora takes its options anywhere among its
# arguments, up to a lone "--"; every option takes a value but these. The
# basename is the second argument that is no option.
flags=" --help -h --version --quiet --csv --overwrite "
positional=()
merge_options=()
args=("$@")
i=0
while [ "$i" -lt "${#args[@]}" ]; do
  a=${args[$i]}
  case "$a" in
    --)
      positional+=("${args[@]:$((i + 1))}")
      break
      ;;
    --part | --merge)
      echo "$0: $a is the script's to give (each task's part, then the merge)" >&2
      exit 2
      ;;
    --overwrite | --quiet)
      # The merge writes the reports: these are its options too.
      merge_options+=("$a")
      i=$((i + 1))
      ;;
    --*=*) i=$((i + 1)) ;;
    -h | --*) if [[ "$flags" == *" $a "* ]]; then i=$((i + 1)); else i=$((i + 2)); fi ;;
    *)
      positional+=("$a")
      i=$((i + 1))
      ;;
  esac
done
[ "${#positional[@]}" -ge 2 ] || usage
basename=${positional[1]}

script=$(readlink -f "$0")
array=$(sbatch --parsable --array="0-$((parts - 1))" "$script" "$parts" "$@")
array=${array%%;*}
merge=$(sbatch --parsable --job-name=zelmora-merge --output="zelmora-merge-%j.out" \
  --dependency="afterok:$array" \
  --wrap "$(printf '%q ' "$zelmora" "${merge_options[@]}" --merge "$basename")")
merge=${merge%%;*}
echo "parts: job $array (array of $parts), merge: job $merge"

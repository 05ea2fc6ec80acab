#!/usr/bin/env bash
# zelmora's zones on a Slurm cluster: a job array of PARTS parts, each task
# running one part of the zones (zelmora --part I/PARTS), and a merge job
# that runs once every part has ended well (--dependency=afterok) and joins
# the part files into the reports (zelmora --merge BASENAME).
#
# Submit from the folder the reports go to:
#   scripts/slurm/zones.sbatch PARTS [zelmora options] in_image out_file ...
# The zelmora arguments are those of a run over all zones; out_file is the
# basename the merge joins. ZELMORA names the program (default: zelmora on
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

# On the submitting machine. The basename is zelmora's second argument
# after its leading options; every option takes a value but these.
flags=" --csv --help "
args=("$@")
i=0
while [ "$i" -lt "${#args[@]}" ]; do
  a=${args[$i]}
  if [ "$a" = "--" ]; then
    i=$((i + 1))
    break
  fi
  case "$a" in
    --*=*) i=$((i + 1)) ;;
    --*) if [[ "$flags" == *" $a "* ]]; then i=$((i + 1)); else i=$((i + 2)); fi ;;
    *) break ;;
  esac
done
[ $((i + 1)) -lt "${#args[@]}" ] || usage
basename=${args[$((i + 1))]}

script=$(readlink -f "$0")
array=$(sbatch --parsable --array="0-$((parts - 1))" "$script" "$parts" "$@")
array=${array%%;*}
merge=$(sbatch --parsable --job-name=zelmora-merge --output="zelmora-merge-%j.out" \
  --dependency="afterok:$array" --wrap "$(printf '%q ' "$zelmora" --merge "$basename")")
merge=${merge%%;*}
echo "parts: job $array (array of $parts), merge: job $merge"

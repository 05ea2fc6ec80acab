"""Runs a program through the measure launcher (BUILD/bench/measure), which
takes the child's wall time and its peak memory alone: a child forked from
the interpreter would count the interpreter's pages."""
import os
import subprocess


def run_measured(build, cmd, cwd, stdin_text=None):
    """(wall seconds, peak bytes, standard output) of cmd run in cwd; raises
    when the launcher fails or cmd ends with a status other than 0 (zelmora
    ends its fatal errors with -1, seen here as 255)."""
    result = os.path.join(cwd, ".measure")
    proc = subprocess.run([os.path.join(build, "bench", "measure"), result] + cmd, cwd=cwd,
                          input=stdin_text.encode() if stdin_text else None,
                          stdin=None if stdin_text else subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if proc.returncode != 0:
        raise RuntimeError(f"measure failed on {os.path.basename(cmd[0])}")
    with open(result) as f:
        wall, peak, status = f.read().split()
    os.remove(result)
    if int(status) != 0:
        raise RuntimeError(f"{' '.join(cmd[:4])} ... ended with status {status}")
    return float(wall), int(peak), proc.stdout.decode("latin-1")

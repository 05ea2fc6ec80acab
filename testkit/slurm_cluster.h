// A private Slurm cluster of one node on localhost for the tests that submit
// real jobs: its own munge key and socket, slurm.conf, state and spool
// folders under a temporary folder, and ports no other cluster uses. The
// daemons run as the test's user and stop with the object (or with the
// test's process, should it die first).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace testkit {

class SlurmCluster {
 public:
  // Starts munged, slurmctld and slurmd and waits (up to about 30 s) for the
  // node to be idle. When they can not start, ready() is false and why()
  // says why (a missing program, a daemon's last log lines).
  SlurmCluster();
  ~SlurmCluster();
  SlurmCluster(const SlurmCluster&) = delete;
  SlurmCluster& operator=(const SlurmCluster&) = delete;

  bool ready() const { return why_.empty(); }
  const std::string& why() const { return why_; }
  // A folder of the cluster's own that jobs may write to.
  std::string folder() const { return dir_.path(); }
  std::string conf() const { return conf_path(); }

  // Runs a Slurm command (sbatch, squeue, scontrol, ...) or any program
  // under this cluster's configuration, in folder cwd.
  RunResult command(const std::string& program, const std::vector<std::string>& args,
                    const std::string& cwd = "") const;
  // Submits with sbatch --parsable; the job's ID, or "" (with the failure
  // in failure) when sbatch refused.
  std::string submit(const std::vector<std::string>& args, std::string* failure = nullptr,
                     const std::string& cwd = "") const;
  // Waits until none of jobs is pending or running, for at most seconds;
  // false when some still are.
  bool wait_until_done(const std::vector<std::string>& jobs, int seconds) const;
  // A field of scontrol's record of a job (e.g. JobState, Reason), one per
  // array task, in the order scontrol lists them.
  std::vector<std::string> job_field(const std::string& job, const std::string& field) const;

 private:
  std::string conf_path() const;
  pid_t start(const std::string& name, const std::vector<std::string>& argv);
  bool node_idle() const;
  std::string log_tail(const std::string& name) const;
  void stop();

  TempDir dir_;
  std::string why_;
  std::vector<std::pair<std::string, pid_t>> daemons_;
};

}  // namespace testkit

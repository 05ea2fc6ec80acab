/*
 * Runs a private one-node Slurm cluster for tests, with munged, slurmctld and slurmd as child
 * processes whose files live in a temporary directory. The constructor writes the key and the
 * configuration, starts the daemons in the order they depend on one another, and polls until the
 * node is idle; where it gives up, the reason is left in why_. Client calls go through one helper
 * that points them at this cluster's configuration. The list of started children drives the
 * shutdown, so a child that has been reaped must leave that list.
 */
#include "testkit/slurm_cluster.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testkit {
namespace {

// The first of the places Debian puts a program, or "".
std::string find_program(const std::string& name) {
  for (const char* dir :
       {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"}) {
    const std::string p = std::string(dir) + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return "";
}

// A TCP port of localhost that nothing listens on now.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  // The zeroed sin_port asks the kernel to pick a port, and getsockname reads back which one it
  // was. On a failure the result stays 0, which the constructor treats as no port.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// The name up to its first dot: "build.example" gives "build", and a name without a dot is kept
// whole.
std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "localhost";
  std::string s = name;
  return s.substr(0, s.find('.'));
}

// A uid without a passwd entry, as in some containers, is given as its number.
std::string user_name() {
  const passwd* pw = getpwuid(getuid());
  return pw != nullptr ? pw->pw_name : std::to_string(getuid());
}

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace

// A failure does not throw: the constructor returns early with why_ set. The object then still
// counts as constructed, so the destructor stops whatever daemons were already running.
SlurmCluster::SlurmCluster() {
  const std::string munged = find_program("munged"), slurmctld = find_program("slurmctld"),
                    slurmd = find_program("slurmd");
  for (const auto& [name, path] : {std::pair{"munged", munged},
                                   {"slurmctld", slurmctld},
                                   {"slurmd", slurmd},
                                   {"sbatch", find_program("sbatch")}})
    if (path.empty()) {
      why_ = std::string(name) + " is not installed (Debian packages slurm-wlm and munge)";
      return;
    }
  const std::string d = dir_.path();
  // munge's key and socket: the key readable by its owner alone.
  {
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string key(1024, '\0');
    random.read(key.data(), static_cast<std::streamsize>(key.size()));
    // Written before the chmod, because an ordinary owner cannot open a 0400 file for writing.
    write_file(dir_.file("munge.key"), key);
    chmod(dir_.file("munge.key").c_str(), 0400);
  }
  for (const char* sub : {"state", "spool", "jobs"})
    std::filesystem::create_directory(dir_.file(sub));
  const int ctld_port = free_port(), d_port = free_port();
  // Each probe closes its socket before the next one runs, so the kernel may hand out the same
  // number twice.
  if (ctld_port == 0 || d_port == 0 || ctld_port == d_port) {
    why_ = "no free ports on localhost";
    return;
  }
  const std::string host = host_name(), user = user_name();
  std::ostringstream conf;
  // The daemons run as the current user, so no slurm account is needed. MinJobAge=600 keeps
  // finished jobs known to slurmctld for ten minutes, which job_field needs to read them after
  // they end. The name node1 must match the -N argument of slurmd and the query in node_idle.
  conf << "ClusterName=testkit\n"
       << "SlurmctldHost=" << host << "(127.0.0.1)\n"
       << "SlurmUser=" << user << "\nSlurmdUser=" << user << "\n"
       << "SlurmctldPort=" << ctld_port << "\nSlurmdPort=" << d_port << "\n"
       << "AuthType=auth/munge\nCredType=cred/munge\n"
       << "AuthInfo=socket=" << dir_.file("munge.sock") << "\n"
       << "StateSaveLocation=" << dir_.file("state") << "\n"
       << "SlurmdSpoolDir=" << dir_.file("spool") << "\n"
       << "SlurmctldPidFile=" << dir_.file("slurmctld.pid") << "\n"
       << "SlurmdPidFile=" << dir_.file("slurmd.pid") << "\n"
       << "SlurmctldLogFile=" << dir_.file("slurmctld.log") << "\n"
       << "SlurmdLogFile=" << dir_.file("slurmd.log")
       << "\n"
       // No cgroups: processes tracked by their parents, tasks not bound.
       << "ProctrackType=proctrack/linuxproc\nTaskPlugin=task/none\n"
       << "SelectType=select/cons_tres\nSelectTypeParameters=CR_Core\n"
       << "JobAcctGatherType=jobacct_gather/none\nAccountingStorageType=accounting_storage/none\n"
       << "JobCompType=jobcomp/none\nMpiDefault=none\nSchedulerType=sched/builtin\n"
       << "ReturnToService=2\nMinJobAge=600\nKillWait=2\n"
       << "NodeName=node1 NodeHostname=" << host << " NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN\n"
       << "PartitionName=test Nodes=node1 Default=YES MaxTime=INFINITE State=UP\n";
  write_file(conf_path(), conf.str());

  // -F here, and -D for the Slurm daemons, keep each one in the foreground. A daemon that detached
  // would have another pid than the one recorded, and waitpid and kill would miss it.
  if (start("munged",
            {munged, "-F", "--force", "--key-file=" + dir_.file("munge.key"),
             "--socket=" + dir_.file("munge.sock"), "--pid-file=" + dir_.file("munged.pid"),
             "--log-file=" + dir_.file("munged.log"), "--seed-file=" + dir_.file("munged.seed")}) <=
      0)
    return;
  // The socket must be there before the Slurm daemons ask for credentials.
  for (int i = 0; i < 100 && access(dir_.file("munge.sock").c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The wait above ends either with the socket there or after 100 rounds of 50 ms, about 5 s, so
  // the result is checked again.
  if (access(dir_.file("munge.sock").c_str(), F_OK) != 0) {
    why_ = "munged did not start: " + log_tail("munged");
    return;
  }
  if (start("slurmctld", {slurmctld, "-D", "-c", "-f", conf_path()}) <= 0) return;
  if (start("slurmd", {slurmd, "-D", "-f", conf_path(), "-N", "node1"}) <= 0) return;
  // Up to 150 rounds with 200 ms of sleep, so at least 30 s before giving up.
  for (int i = 0; i < 150; ++i) {
    if (node_idle()) return;
    for (std::size_t k = 0; k < daemons_.size(); ++k) {
      int status = 0;
      // With WNOHANG the pid comes back only for a child that has ended, and that call also reaps
      // it. Its entry must then go: stop() would otherwise signal a pid that the system may have
      // given to another process.
      if (waitpid(daemons_[k].second, &status, WNOHANG) == daemons_[k].second) {
        const std::string name = daemons_[k].first;
        daemons_.erase(daemons_.begin() + static_cast<std::ptrdiff_t>(k));
        why_ = name + " stopped: " + log_tail(name);
        stop();
        return;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  why_ = "the node did not become idle: " + log_tail("slurmd") + " / " + log_tail("slurmctld");
  stop();
}

SlurmCluster::~SlurmCluster() { stop(); }

std::string SlurmCluster::conf_path() const { return dir_.file("slurm.conf"); }

// Returns the child's pid, or -1 when fork fails. A failed execv is not seen here: the child exits
// with 127, and the constructor notices it later while polling. argv[0] must be a full path, since
// execv does not search PATH.
pid_t SlurmCluster::start(const std::string& name, const std::vector<std::string>& argv) {
  const std::string out = dir_.file(name + ".out");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    why_ = "fork failed for " + name;
    return -1;
  }
  if (pid == 0) {
    // The daemon ends with the test, however the test ends.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal would ever come; a changed
    // parent pid shows that case.
    if (getppid() != parent) _exit(1);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    setenv("SLURM_CONF", conf_path().c_str(), 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers that the child copied from the test process.
    _exit(127);
  }
  daemons_.emplace_back(name, pid);
  return pid;
}

// Gives each daemon about 5 s (100 rounds of 50 ms) to end after SIGTERM, then kills it. The list
// is empty afterwards, so a second call, such as the destructor's, does nothing.
void SlurmCluster::stop() {
  if (!daemons_.empty()) {
    // Jobs still running are cancelled before the daemons go.
    if (ready()) command("scancel", {"--user=" + user_name()});
  }
  // In the reverse order of their start: slurmd, slurmctld, munged.
  for (auto it = daemons_.rbegin(); it != daemons_.rend(); ++it) {
    const pid_t pid = it->second;
    kill(pid, SIGTERM);
    int status = 0;
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
      gone = waitpid(pid, &status, WNOHANG) == pid;
      if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!gone) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  daemons_.clear();
}

std::string SlurmCluster::log_tail(const std::string& name) const {
  std::string text;
  for (const std::string& f : {dir_.file(name + ".log"), dir_.file(name + ".out")})
    if (file_exists(f)) text += read_file(f);
  // The last few lines, joined into one.
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  std::string tail;
  // With five lines i starts at 2 and the last three are kept; with three or fewer it starts at 0.
  // The .out text comes after the .log text, so its lines win.
  for (std::size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i)
    tail += (tail.empty() ? "" : " | ") + lines[i];
  return tail.empty() ? "(no log)" : tail;
}

RunResult SlurmCluster::command(const std::string& program, const std::vector<std::string>& args,
                                const std::string& cwd) const {
  // env sets the variable for this one program and finds it through PATH, leaving the test's own
  // environment unchanged.
  std::vector<std::string> env_args{"SLURM_CONF=" + conf_path(), program};
  env_args.insert(env_args.end(), args.begin(), args.end());
  return run("/usr/bin/env", env_args, cwd);
}

bool SlurmCluster::node_idle() const {
  const RunResult r = command("sinfo", {"-h", "-n", "node1", "-o", "%T"});
  // The match is exact: sinfo marks a node that does not respond as "idle*", which is not ready. A
  // failed sinfo also counts as not idle.
  return r.status == 0 && trim(r.out) == "idle";
}

std::string SlurmCluster::submit(const std::vector<std::string>& args, std::string* failure,
                                 const std::string& cwd) const {
  std::vector<std::string> a{"--parsable"};
  a.insert(a.end(), args.begin(), args.end());
  const RunResult r = command("sbatch", a, cwd);
  // --parsable prints the id, followed by a semicolon and the cluster name where there is one:
  // "42;testkit" gives "42".
  const std::string id = trim(r.out).substr(0, trim(r.out).find(';'));
  if (r.status != 0 || id.empty()) {
    if (failure != nullptr) *failure = trim(r.err);
    return "";
  }
  return id;
}

// False means the time ran out; the jobs are not cancelled. A failed squeue does not count as done
// and is tried again until then.
bool SlurmCluster::wait_until_done(const std::vector<std::string>& jobs, int seconds) const {
  std::string list;
  for (const auto& j : jobs) list += (list.empty() ? "" : ",") + j;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < until) {
    const RunResult r = command(
        "squeue",
        {"-h", "-j", list, "-t", "PENDING,RUNNING,CONFIGURING,COMPLETING", "-o", "%i %T %r"});
    if (r.status == 0 && trim(r.out).empty()) return true;
    // A job that waits on a dependency that can never be met is done too.
    if (r.status == 0) {
      std::istringstream in(r.out);
      bool waiting = false;
      for (std::string line; std::getline(in, line);)
        if (line.find("DependencyNeverSatisfied") == std::string::npos) waiting = true;
      if (!waiting) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// One value for each record that has the field, so a job array may give several; empty when none
// has it. A value ends at the first space.
std::vector<std::string> SlurmCluster::job_field(const std::string& job,
                                                 const std::string& field) const {
  const RunResult r = command("scontrol", {"show", "job", "-o", job});
  std::vector<std::string> values;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    const std::string key = " " + field + "=";
    // The added space lets the first field match too, while "State" does not match inside
    // "JobState". It also shifts positions by one, hence the - 1 below: for JobId in "JobId=7
    // ...", at is 0, the key has 7 characters, and from is 6, the index of "7".
    const std::size_t at = (" " + line).find(key);
    if (at == std::string::npos) continue;
    const std::size_t from = at + key.size() - 1;
    values.push_back(line.substr(from, line.find(' ', from) - from));
  }
  return values;
}

}  // namespace testkit

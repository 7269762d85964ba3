#pragma once
// The job records of the worker threads. A job is one call of an operation
// of its worker with the arguments copied when the job is made, so nothing
// in it refers to the caller's memory. A record is shared: the queue holds
// elements that each keep a reference, and the record goes when the last
// one does. Each record names its kind, which is what the worker logs when
// the job fails.
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

template <class Worker>
class JobRecord {
 public:
  virtual ~JobRecord() = default;
  // Performs the bound call on `worker`.
  virtual void run(Worker* worker) = 0;
  // A string literal naming the operation ("ImportPhotosJob").
  virtual const char* Kind() const = 0;
};

// The record over one bound call: any callable taking the worker pointer.
template <class Worker, class Call>
class JobItem_t final : public JobRecord<Worker> {
 public:
  JobItem_t(const char* kind, Call call) : kind_(kind), call_(std::move(call)) {}
  void run(Worker* worker) override { call_(worker); }
  const char* Kind() const override { return kind_; }

 private:
  const char* kind_;
  Call call_;
};

// The loop organizer's and the thumbnail view's records are built the same
// way; only their workers differ.
template <class Worker, class Call>
using LOJobItem_t = JobItem_t<Worker, Call>;
template <class Worker, class Call>
using TVJobItem_t = JobItem_t<Worker, Call>;

// A record over any callable taking the worker pointer; `kind` must be a
// string literal.
template <class Worker, class Fn>
std::shared_ptr<JobRecord<Worker>> MakeJob(const char* kind, Fn fn) {
  return std::make_shared<JobItem_t<Worker, std::decay_t<Fn>>>(kind, std::move(fn));
}

// A record that calls the worker's operation `op` with copies of `args`
// taken now.
template <class Worker, class R, class... Params, class... Args>
std::shared_ptr<JobRecord<Worker>> BindJob(const char* kind,
                                           R (Worker::*op)(Params...),
                                           Args&&... args) {
  static_assert(sizeof...(Params) == sizeof...(Args), "one value per argument");
  auto bound = [op, values = std::tuple<std::decay_t<Args>...>(std::forward<Args>(args)...)](
                   Worker* worker) {
    std::apply([&](auto&... v) { (worker->*op)(v...); }, values);
  };
  return MakeJob<Worker>(kind, std::move(bound));
}

// One element of a worker's queue: a copy of the record's reference and a
// call with the worker pointer. Copying an element never copies the job.
template <class Worker>
class QueuedJob {
 public:
  explicit QueuedJob(std::shared_ptr<JobRecord<Worker>> job) : job_(std::move(job)) {}
  void operator()(Worker* worker) const { job_->run(worker); }
  const char* Kind() const { return job_->Kind(); }

 private:
  std::shared_ptr<JobRecord<Worker>> job_;
};

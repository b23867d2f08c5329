// The state of a run lives in objects that the run builds and that end with it. The code
// that works on such an object reaches it through a pointer that names the run's one:
// RunScope sets that pointer for as long as the object lives and gives the outer run's back
// when it ends, so a second run, a test or a fuzz input starts clean by construction.
#pragma once

#include <utility>

template <class T> class RunScope {
  public:
    RunScope(T *&current, T &object) : current_(current), outer_(current) { current = &object; }
    ~RunScope() { current_ = outer_; }
    RunScope(const RunScope &) = delete;
    RunScope &operator=(const RunScope &) = delete;

  private:
    T *&current_;
    T *outer_;
};

// An object of a run together with its scope: `current` names it while it lives. The
// arguments go to the object's constructor.
template <class T, T *&current> struct RunObject {
    template <class... Args>
    explicit RunObject(Args &&...args) : state(std::forward<Args>(args)...) {}
    RunObject(const RunObject &) = delete;
    RunObject &operator=(const RunObject &) = delete;

    T state;
    RunScope<T> scope{current, state};
};

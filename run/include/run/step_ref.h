// How a step is passed to the code that calls it: the pipeline's transform and output,
// the report of each record handed over to the run's output, the encryptor's fillers.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace run {

// Calls a callable that the caller keeps alive, without copying it: steps are set after
// the key entry, when no allocation may be needed any more. Made only from a named
// callable, never from a temporary, so that it cannot outlive what it calls.
template <class Signature>
class step_ref;

template <class Result, class... Arguments>
class step_ref<Result(Arguments...)> {
public:
    step_ref() = default;
    template <class Callable>
        requires(!std::is_same_v<std::remove_const_t<Callable>, step_ref> &&
                 std::is_invocable_r_v<Result, Callable&, Arguments...>)
    step_ref(Callable& callable)  // implicit: a callable is passed wherever its step is asked
        : callable_(const_cast<void*>(static_cast<const void*>(std::addressof(callable)))),
          call_([](void* c, Arguments... arguments) -> Result {
              return (*static_cast<Callable*>(c))(std::forward<Arguments>(arguments)...);
          }) {}
    Result operator()(Arguments... arguments) const { return call_(callable_, std::forward<Arguments>(arguments)...); }

private:
    void* callable_ = nullptr;
    Result (*call_)(void*, Arguments...) = nullptr;
};

}  // namespace run

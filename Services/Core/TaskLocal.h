#pragma once

#include <optional>
#include <vector>

namespace veltor {

// A value that holds for a stretch of work on one thread, like a task-local value
// (the diagnostic correlation of a workflow step, the language of one report).
// A Scope sets it until the Scope ends; scopes nest. The value does not follow
// work to another thread by itself: capture current() before handing work off and
// open a Scope with it on the worker.
//
//   using ReportLanguageContext = TaskLocal<Language>;
//   ReportLanguageContext::Scope scope(Language::english);
//   ... ReportLanguageContext::current() == Language::english ...
template <class T> class TaskLocal {
public:
    static std::optional<T> current()
    {
        const auto& values = stack();
        if (values.empty())
            return std::nullopt;
        return values.back();
    }

    class Scope {
    public:
        explicit Scope(T value) { stack().push_back(std::move(value)); }
        // An empty optional opens a scope that changes nothing, so captured
        // context can be restored without a branch.
        explicit Scope(std::optional<T> value) : m_active(value.has_value())
        {
            if (m_active)
                stack().push_back(std::move(*value));
        }
        ~Scope()
        {
            if (m_active)
                stack().pop_back();
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool m_active = true;
    };

private:
    static std::vector<T>& stack()
    {
        thread_local std::vector<T> values;
        return values;
    }
};

} // namespace veltor

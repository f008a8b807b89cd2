#pragma once

namespace hl::gui {

/// Sets a flag for the life of the scope and puts the old value back on every way out.
class FlagGuard {
public:
    FlagGuard(bool& flag, bool value) : m_flag(flag), m_saved(flag) { m_flag = value; }
    ~FlagGuard() { m_flag = m_saved; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& m_flag;
    bool m_saved;
};

}  // namespace hl::gui

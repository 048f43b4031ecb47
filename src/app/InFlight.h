#pragma once

#include <set>
#include <string>

namespace quorvex {

// A record's mark in the controller's set of filings in flight, taken for as long as one road
// (a gallery upload, a capture's filing, a redo) may file it, and given back when it goes. A
// record that another road holds is not taken: `held` is false then, and the mark gives nothing
// back.
class InFlight {
public:
    InFlight(std::set<std::string>& marks, const std::string& id) : m_marks(marks)
    {
        if (!id.empty() && m_marks.insert(id).second) {
            m_id = id;
        }
    }
    ~InFlight()
    {
        if (!m_id.empty()) {
            m_marks.erase(m_id);
        }
    }
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    bool held() const { return !m_id.empty(); }

private:
    std::set<std::string>& m_marks;
    std::string m_id;
};

} // namespace quorvex

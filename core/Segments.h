#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

/// A sequence kept in segments of 2^Shift elements that never move once full: it grows
/// without copying what it already holds, so a list whose length nobody knows in advance is
/// never held twice while it grows. The first segment grows as a vector does, up to its full
/// size, so a short sequence takes little room.
template <typename T, int Shift>
class Segments {
public:
    static constexpr size_t segmentSize = size_t(1) << Shift;
    static constexpr size_t mask = segmentSize - 1;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T& operator[](size_t i) const { return m_segments[i >> Shift][i & mask]; }
    T& back() { return m_segments.back().back(); }

    void push_back(const T& value)
    {
        if (m_segments.empty() || m_segments.back().size() == segmentSize) {
            m_segments.emplace_back();
            if (m_segments.size() > 1)
                m_segments.back().reserve(segmentSize);
        }
        m_segments.back().push_back(value);
        ++m_size;
    }

    void pop_back()
    {
        m_segments.back().pop_back();
        --m_size;
        if (m_segments.back().empty() && m_segments.size() > 1)
            m_segments.pop_back();
    }

    /// Room for n elements at once in the first segment (beyond it the segments take care).
    void reserve(size_t n)
    {
        if (m_segments.empty())
            m_segments.emplace_back();
        if (m_segments.size() == 1)
            m_segments.front().reserve(std::min(n, segmentSize));
    }

    void clear()
    {
        m_segments.resize(std::min<size_t>(m_segments.size(), 1));
        if (!m_segments.empty())
            m_segments.front().clear();
        m_size = 0;
    }

    void release()
    {
        std::vector<std::vector<T>>().swap(m_segments);
        m_size = 0;
    }

    /// Gives back the unused room of the last segment; when only is true, only where it
    /// passes a quarter of what that segment holds.
    void shrink(bool onlyWhenWasteful)
    {
        if (m_segments.empty())
            return;
        std::vector<T>& last = m_segments.back();
        if (!onlyWhenWasteful || last.capacity() - last.size() > last.size() / 4)
            last.shrink_to_fit();
    }

    size_t bytes() const
    {
        size_t n = m_segments.capacity() * sizeof(std::vector<T>);
        for (const std::vector<T>& s : m_segments)
            n += s.capacity() * sizeof(T);
        return n;
    }

private:
    std::vector<std::vector<T>> m_segments;
    size_t m_size = 0;
};

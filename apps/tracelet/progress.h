// The progress of a batch on a terminal: one line on standard error,
// replaced in place (files done of total, failed, files per second, time
// left), taken away while the outputs of a file are written.
#ifndef TRACELET_PROGRESS_H
#define TRACELET_PROGRESS_H

#include <chrono>
#include <cstddef>

class Progress {
public:
    Progress(size_t total, bool on) : m_total(total), m_on(on), m_start(std::chrono::steady_clock::now()) {}

    void Update(size_t done, size_t failed);
    // For a batch whose size is known only as it is gathered.
    void SetTotal(size_t total) { m_total = total; }
    // Takes the line away while a file's outputs are written.
    void Clear();
    // Puts the line back: at once when it was taken away, else at most ten
    // times a second.
    void Redraw() { Draw(false); }
    bool On() const { return m_on; }
    // The last state, kept on its line.
    void Finish();

private:
    void Draw(bool final);

    size_t m_total, m_done = 0, m_failed = 0;
    bool m_on, m_drawn = false;
    std::chrono::steady_clock::time_point m_start, m_drawnAt;
};

#endif

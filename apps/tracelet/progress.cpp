/*
 * Shows a batch's progress as one line on standard error: Update records the counts and redraws,
 * Clear erases the line, and Finish draws the last state with the elapsed time and ends the line.
 */
#include "progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

void Progress::Update(size_t done, size_t failed) {
    m_done = done;
    m_failed = failed;
    Draw(false);
}

void Progress::Clear() {
    if (m_drawn) std::fputs("\r\033[K", stderr);  // the cursor to the start, the line erased
    m_drawn = false;
}

void Progress::Finish() {
    Draw(true);
    if (m_on) std::fputc('\n', stderr);
}

void Progress::Draw(bool final) {
    if (!m_on) return;
    const auto now = std::chrono::steady_clock::now();
    // Redraws come at most every 100 ms, but the first one, any after Clear and the final one are
    // drawn at once.
    if (m_drawn && !final && now - m_drawnAt < std::chrono::milliseconds(100)) return;
    m_drawnAt = now;
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    double rate = seconds > 0 ? static_cast<double>(m_done) / seconds : 0;
    char line[160];
    int n =
        std::snprintf(line, sizeof line, "\r\033[K[%zu/%zu] %zu failed, %.1f files/s", m_done, m_total, m_failed, rate);
    std::string text(line, static_cast<size_t>(std::max(n, 0)));
    if (final) {
        std::snprintf(line, sizeof line, ", %.1f s", seconds);
        text += line;
    } else if (rate > 0 && m_done < m_total) {
        // 60 of 100 done in 30 s is 2 files/s, so the 40 left take 20 s, shown as 0:20.
        long left = std::lround(static_cast<double>(m_total - m_done) / rate);
        std::snprintf(line, sizeof line, ", %ld:%02ld left", left / 60, left % 60);
        text += line;
    }
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    m_drawn = true;
}

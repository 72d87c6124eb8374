/*
 * The thread waits on the stop event with the interval as its timeout; each timeout runs one tick.
 */
#include "Ticker.h"

#include <utility>

bool Ticker::Start(DWORD interval, std::function<void()> tick) {
  if (m_thread.IsValid()) return false;
  m_interval = interval;
  m_tick = std::move(tick);
  ResetEvent(m_stopEvent.Get());
  m_thread.Reset(CreateThread(nullptr, 0, &Ticker::TickerThread, this, 0, nullptr));
  return m_thread.IsValid();
}

void Ticker::Stop() {
  if (!m_thread.IsValid()) return;
  SetEvent(m_stopEvent.Get());
  WaitForSingleObject(m_thread.Get(), INFINITE);
  m_thread.Close();
}

DWORD WINAPI Ticker::TickerThread(LPVOID self) {
  auto* ticker = static_cast<Ticker*>(self);
  while (WaitForSingleObject(ticker->m_stopEvent.Get(), ticker->m_interval) == WAIT_TIMEOUT) ticker->m_tick();
  return 0;
}

// The unlock throttle's countdown. Time comes from an injected clock so tests need no sleeping.

export const MAX_WAIT_SECONDS = 300;

export function clampWaitSeconds(seconds) {
  const n = Number(seconds);
  if (!Number.isFinite(n) || n <= 0) return 0;
  return Math.min(n, MAX_WAIT_SECONDS);
}

export function secondsLeft(deadlineMs, nowMs) {
  return Math.max(0, Math.ceil((deadlineMs - nowMs) / 1000));
}

export class Countdown {
  // onTick(seconds) runs at start and every second while time is left; onTick(0) once at the end.
  // The timer functions are wrapped: a window's setInterval must not be called as a method
  // of another object.
  constructor({
    now = () => Date.now(),
    setTimer = (fn, ms) => setInterval(fn, ms),
    clearTimer = (id) => clearInterval(id),
    onTick,
  }) {
    this.now = now;
    this.setTimer = setTimer;
    this.clearTimer = clearTimer;
    this.onTick = onTick;
    this.deadline = 0;
    this.timer = null;
  }

  start(seconds) {
    this.stop();
    this.deadline = this.now() + clampWaitSeconds(seconds) * 1000;
    if (!this.tick()) return;
    this.timer = this.setTimer(() => this.tick(), 1000);
  }

  // Returns whether the countdown still runs.
  tick() {
    const left = secondsLeft(this.deadline, this.now());
    if (left <= 0) {
      this.stop();
      this.onTick(0);
      return false;
    }
    this.onTick(left);
    return true;
  }

  running() {
    return secondsLeft(this.deadline, this.now()) > 0;
  }

  stop() {
    if (this.timer !== null) this.clearTimer(this.timer);
    this.timer = null;
  }

  cancel() {
    this.stop();
    this.deadline = 0;
  }
}

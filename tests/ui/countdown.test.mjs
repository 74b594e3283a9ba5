import { test } from "node:test";
import assert from "node:assert/strict";
import { Countdown, clampWaitSeconds, secondsLeft } from "../../ui/assets/lib/countdown.js";

function fakeClock() {
  let now = 1_000_000;
  let timer = null;
  return {
    now: () => now,
    setTimer: (fn) => (timer = fn, 1),
    clearTimer: () => (timer = null),
    advance(ms) {
      for (let left = ms; left > 0; left -= 1000) {
        now += Math.min(1000, left);
        timer?.();
      }
    },
    active: () => timer !== null,
  };
}

test("clamping and rounding", () => {
  assert.equal(clampWaitSeconds(900), 300);
  assert.equal(clampWaitSeconds(-5), 0);
  assert.equal(clampWaitSeconds("abc"), 0);
  assert.equal(clampWaitSeconds(30), 30);
  assert.equal(secondsLeft(10_500, 10_000), 1, "half a second left shows 1");
  assert.equal(secondsLeft(10_000, 10_001), 0);
});

test("a countdown ticks every second, rounding up, and ends with 0", () => {
  const clock = fakeClock();
  const ticks = [];
  const c = new Countdown({ ...clock, onTick: (s) => ticks.push(s) });
  c.start(2.5);
  assert.equal(c.running(), true);
  clock.advance(3000);
  assert.deepEqual(ticks, [3, 2, 1, 0]);
  assert.equal(c.running(), false);
  assert.equal(clock.active(), false, "the timer stops at 0");
});

test("a throttle of 900 s counts down from 300 s", () => {
  const clock = fakeClock();
  const ticks = [];
  const c = new Countdown({ ...clock, onTick: (s) => ticks.push(s) });
  c.start(900);
  assert.equal(ticks[0], 300);
  clock.advance(299_000);
  assert.equal(ticks.at(-1), 1);
  clock.advance(1000);
  assert.equal(ticks.at(-1), 0);
});

test("zero seconds hides at once; restarting replaces the old deadline", () => {
  const clock = fakeClock();
  const ticks = [];
  const c = new Countdown({ ...clock, onTick: (s) => ticks.push(s) });
  c.start(0);
  assert.deepEqual(ticks, [0]);
  assert.equal(clock.active(), false);
  c.start(60);
  clock.advance(10_000);
  c.start(30);
  assert.equal(ticks.at(-1), 30);
  c.cancel();
  assert.equal(c.running(), false);
});

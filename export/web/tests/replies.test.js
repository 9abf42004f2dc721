'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const TavrinReplies = require('../tavrin-replies.js');

// A movie whose callback takes variables while Open (the player outside a
// frame of its own); Taken lists what it took, in order.
function fakeMovie() {
  const movie = { open: true, taken: [], tries: 0, stuck: 0, gone: false };
  movie.setNow = function (name, value) {
    ++movie.tries;
    if (!movie.open) return false;
    movie.taken.push(name + '=' + value);
    return true;
  };
  return movie;
}

function queueOf(movie, withGone) {
  const options = { setNow: movie.setNow, stuck: function () { ++movie.stuck; } };
  if (withGone) options.playerGone = function () { return movie.gone; };
  return TavrinReplies.create(options);
}

// Timers and the clock under the test's control, the clock at a time of
// day (the queue, like the page, never sees a time of 0).
function mockClock(t) { t.mock.timers.enable({ apis: ['setTimeout', 'Date'], now: Date.UTC(2024, 0, 1) }); }

// Moves the clock on by Milliseconds, a retry's time at a time, so that
// each retry sees its own time.
function advance(t, milliseconds) {
  for (let done = 0; done < milliseconds; done += 10) t.mock.timers.tick(10);
}

// Lets the queued microtasks run.
function settle() { return new Promise(function (resolve) { setImmediate(resolve); }); }

test('variables from the player\'s handler follow the action, in order, retried while the player is busy', async function (t) {
  mockClock(t);
  const movie = fakeMovie();
  const replies = queueOf(movie, true);
  replies.queue([['a', 1], ['b', '']]);
  assert.deepEqual(movie.taken, [], 'not inside the action that asked');
  movie.open = false;
  await settle();
  replies.queue([['c', null]]);
  await settle();
  advance(t, 100);
  assert.deepEqual(movie.taken, []);
  assert.equal(replies.waiting(), 3);
  movie.open = true;
  advance(t, 10);
  assert.deepEqual(movie.taken, ['a=1', 'b=', 'c=null']);
  assert.equal(movie.stuck, 0);
});

test('the synchronous path sets what waits first, then its own, at once', async function (t) {
  mockClock(t);
  const movie = fakeMovie();
  const replies = queueOf(movie, true);
  movie.open = false;
  replies.queue([['earlier', 1]]);
  await settle();
  movie.open = true;
  replies.answer([['LoadedData', 'text'], ['more', 2]]);
  assert.deepEqual(movie.taken, ['earlier=1', 'LoadedData=text', 'more=2'], 'before the call returns');

  // While an earlier one is still refused, the new ones wait behind it.
  movie.taken = [];
  movie.open = false;
  replies.queue([['first', 1]]);
  await settle();
  replies.answer([['second', 2]]);
  movie.open = true;
  advance(t, 10);
  assert.deepEqual(movie.taken, ['first=1', 'second=2']);

  // No reply at all (the desktop's host did not answer) still lets the
  // waiting ones through.
  movie.taken = [];
  movie.open = false;
  replies.queue([['waiting', 1]]);
  await settle();
  movie.open = true;
  replies.answer(null);
  assert.deepEqual(movie.taken, ['waiting=1']);
});

test('a movie that never takes variables is reported once', async function (t) {
  mockClock(t);
  const movie = fakeMovie();
  movie.open = false;
  const replies = queueOf(movie, true);
  replies.queue([['a', 1]]);
  await settle();
  advance(t, 5000);
  assert.equal(movie.stuck, 0);
  advance(t, 20);
  assert.equal(movie.stuck, 1);
  advance(t, 60000);
  assert.equal(movie.stuck, 1);
  assert.ok(movie.tries > 100, 'still retried');
});

test('once the player is gone the package\'s page drops what waits; the desktop\'s keeps it', async function (t) {
  mockClock(t);
  const pkg = fakeMovie(), desktop = fakeMovie();
  const pkgReplies = queueOf(pkg, true), desktopReplies = queueOf(desktop, false);
  for (const [movie, replies] of [[pkg, pkgReplies], [desktop, desktopReplies]]) {
    movie.open = false;
    movie.gone = true;
    replies.queue([['a', 1]]);
  }
  await settle();
  advance(t, 100);
  assert.equal(pkgReplies.waiting(), 0);
  assert.equal(pkg.tries, 1, 'no retries');
  assert.equal(desktopReplies.waiting(), 1);
  desktop.open = true;
  advance(t, 10);
  assert.deepEqual(desktop.taken, ['a=1']);

  // A new movie on the desktop clears the queue.
  desktop.open = false;
  desktopReplies.queue([['old', 1]]);
  await settle();
  desktopReplies.clear();
  desktop.open = true;
  advance(t, 10);
  assert.deepEqual(desktop.taken, ['a=1']);
});

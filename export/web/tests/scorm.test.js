'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const Scorm = require('../tavrin-scorm.js');
const TavrinStorage = require('../tavrin-storage.js');
const { FakeStorage } = require('./fakes.js');

const NAMES = {
  '1.2': { init: 'LMSInitialize', set: 'LMSSetValue', commit: 'LMSCommit', finish: 'LMSFinish',
    status: 'cmi.core.lesson_status', time: 'cmi.core.session_time', exit: 'cmi.core.exit',
    learner: 'cmi.core.student_id', fresh: 'not attempted', timeForm: /^\d{2,4}:\d{2}:\d{2}(\.\d{1,2})?$/ },
  '2004': { init: 'Initialize', set: 'SetValue', commit: 'Commit', finish: 'Terminate',
    status: 'cmi.completion_status', time: 'cmi.session_time', exit: 'cmi.exit',
    learner: 'cmi.learner_id', fresh: 'unknown', timeForm: /^PT(\d+H)?(\d+M)?(\d+(\.\d{1,2})?S)$/ },
};

// A platform's API of one version that keeps its data model in a Map and
// records every call. Fail names the functions that answer "false".
class FakePlatform {
  constructor(version, data = {}, fail = []) {
    const n = NAMES[version];
    this.calls = [];
    this.data = new Map(Object.entries(Object.assign({ [n.status]: n.fresh, [n.learner]: 'learner-1' }, data)));
    this.fail = new Set(fail);
    const record = (name, fn) => (...args) => { this.calls.push([name, ...args]); return fn(...args); };
    const answer = (name) => this.fail.has(name) ? 'false' : 'true';
    const api = {};
    api[n.init] = record(n.init, () => answer(n.init));
    api[n.set] = record(n.set, (k, v) => { if (this.fail.has(n.set)) return 'false'; this.data.set(k, v); return 'true'; });
    api[n.commit] = record(n.commit, () => answer(n.commit));
    api[n.finish] = record(n.finish, () => answer(n.finish));
    api[version === '1.2' ? 'LMSGetValue' : 'GetValue'] = (k) => this.data.has(k) ? this.data.get(k) : '';
    api[version === '1.2' ? 'LMSGetLastError' : 'GetLastError'] = () => '101';
    api[version === '1.2' ? 'LMSGetErrorString' : 'GetErrorString'] = () => 'General exception';
    this.api = api;
  }
  // The calls that change something, without the getters.
  names() { return this.calls.map((c) => c[0] === 'LMSSetValue' || c[0] === 'SetValue' ? c[1] : c[0]); }
}

function launch(version, platform, storage, notices = []) {
  let clock = 1000;
  const session = Scorm.create({ version, api: platform.api, storage, identifier: 'PKG', notice: (t) => notices.push(t),
    now: () => (clock += 61234) });
  const started = session.start();
  const saved = TavrinStorage.create(session.storage, session.identifier());
  return { session, started, saved, notices };
}

for (const version of ['1.2', '2004']) {
  const n = NAMES[version];

  test(`${version}: one session from initialise to finish, and the work back on a second launch`, function () {
    const platform = new FakePlatform(version);
    const first = launch(version, platform, new FakeStorage());
    assert.equal(first.started, true);
    first.saved.saveText('Ответы/урок.txt', 'мой ответ\n2 + 2 = 4');
    first.saved.createFolder('Черновики');
    first.session.commandServed();
    first.session.commandServed(); // nothing new: nothing sent
    first.session.finish();
    first.session.finish();
    first.session.commandServed();
    assert.deepEqual(platform.names(), [n.init, n.status, 'cmi.suspend_data', n.commit,
      n.status, n.time, n.exit, n.commit, n.finish]);
    assert.equal(platform.data.get(n.status), 'completed');
    assert.match(platform.data.get(n.time), n.timeForm);
    assert.equal(platform.data.get(n.exit), 'suspend');
    assert.deepEqual(first.notices, []);

    // Another computer: the work comes from the platform, what that
    // browser kept of the package before does not.
    const other = new FakeStorage();
    TavrinStorage.create(other, 'PKG/learner-1').saveText('старое.txt', 'удалено');
    platform.calls = [];
    const second = launch(version, platform, other);
    assert.equal(second.saved.savedText('ответы/УРОК.txt'), 'мой ответ\n2 + 2 = 4');
    assert.equal(second.saved.isFolder('черновики'), true);
    assert.equal(second.saved.savedText('старое.txt'), null);
    // A completed card stays completed.
    second.session.finish();
    assert.deepEqual(platform.names(), [n.init, n.time, n.exit, n.commit, n.finish]);
  });

  test(`${version}: work that does not fit stays in this browser, with one notice`, function () {
    const limit = Scorm.LIMITS[version];
    const platform = new FakePlatform(version);
    const storage = new FakeStorage();
    const first = launch(version, platform, storage);
    first.saved.saveText('small.txt', 'маленький');
    first.saved.saveText('big.txt', 'б'.repeat(limit));
    first.session.commandServed();
    first.saved.saveText('small.txt', 'маленький 2');
    first.session.commandServed();
    first.session.finish();
    const data = platform.data.get('cmi.suspend_data');
    assert.ok(data.length <= limit, `${data.length} characters`);
    assert.deepEqual(Scorm.decode(data), { files: [['small.txt', 'маленький 2']], folders: [], rest: ['big.txt'] });
    assert.equal(first.notices.length, 1);
    assert.match(first.notices[0], /только на этом компьютере/);

    // Here both files stay; elsewhere the one that fit comes.
    const here = launch(version, platform, storage);
    assert.equal(here.saved.savedText('big.txt'), 'б'.repeat(limit));
    assert.equal(here.saved.savedText('small.txt'), 'маленький 2');
    const elsewhere = launch(version, platform, new FakeStorage());
    assert.equal(elsewhere.saved.savedText('small.txt'), 'маленький 2');
    assert.equal(elsewhere.saved.savedText('big.txt'), null);
  });

  test(`${version}: a platform that refuses commits: one notice, and the work is sent at the next launch here`, function () {
    const platform = new FakePlatform(version, {}, [n.commit]);
    const storage = new FakeStorage();
    const first = launch(version, platform, storage);
    first.saved.saveText('a.txt', 'первый');
    first.session.commandServed();
    first.saved.saveText('a.txt', 'второй');
    first.session.commandServed();
    first.session.finish();
    assert.equal(first.notices.length, 1);
    assert.match(first.notices[0], /ошибка 101: General exception/);
    assert.equal(platform.names().at(-1), n.finish, 'finished all the same');

    // The platform kept an older text; this browser's newer one wins and goes out.
    platform.fail.clear();
    platform.data.set('cmi.suspend_data', Scorm.encode([['a.txt', 'старый']], [], 4096).data);
    platform.calls = [];
    const second = launch(version, platform, storage);
    assert.equal(second.saved.savedText('a.txt'), 'второй');
    assert.deepEqual(Scorm.decode(platform.data.get('cmi.suspend_data')).files, [['a.txt', 'второй']]);
    assert.deepEqual(second.notices, []);
    // Accepted now: a later launch takes the platform's work again.
    platform.data.set('cmi.suspend_data', Scorm.encode([['a.txt', 'с другого компьютера']], [], 4096).data);
    assert.equal(launch(version, platform, storage).saved.savedText('a.txt'), 'с другого компьютера');
  });
}

test('a platform that will not initialise: one notice, and the page plays without it', function () {
  const platform = new FakePlatform('2004', {}, ['Initialize']);
  const notices = [];
  const session = Scorm.create({ version: '2004', api: platform.api, storage: new FakeStorage(), identifier: 'P',
    notice: (t) => notices.push(t) });
  assert.equal(session.start(), false);
  assert.equal(session.start(), false);
  session.commandServed();
  session.finish();
  assert.deepEqual(platform.names(), ['Initialize']);
  assert.equal(notices.length, 1);
});

test('two learners in one browser, and two packages, never see each other\'s work', function () {
  const storage = new FakeStorage();
  const anna = launch('1.2', new FakePlatform('1.2', { 'cmi.core.student_id': 'anna' }), storage);
  anna.saved.saveText('a.txt', 'Анна');
  anna.session.commandServed();
  const boris = launch('1.2', new FakePlatform('1.2', { 'cmi.core.student_id': 'boris' }), storage);
  assert.equal(boris.saved.savedText('a.txt'), null);
  const otherPackage = Scorm.create({ version: '1.2', api: new FakePlatform('1.2', { 'cmi.core.student_id': 'anna' }).api,
    storage, identifier: 'OTHER', notice: () => {} });
  otherPackage.start();
  assert.equal(TavrinStorage.create(storage, otherPackage.identifier()).savedText('a.txt'), null);
});

test('the API is found up the frames, then from the opener', function () {
  const api = { LMSInitialize() {} };
  const top = { name: 'top' };
  top.parent = top;
  const middle = { parent: top };
  const page = { parent: middle };
  const blocked = { get API() { throw new Error('SecurityError'); } };
  blocked.parent = Object.assign({ API: api }, {});
  blocked.parent.parent = blocked.parent;
  const cases = [
    ['on the top window', () => { top.API = api; return page; }, api],
    ['nowhere', () => { delete top.API; return page; }, null],
    ['past a window of another origin', () => ({ parent: blocked }), api],
    ['in the opener\'s frames', () => ({ parent: null, opener: { parent: { API: api } } }), api],
  ];
  for (const [what, setUp, expected] of cases) assert.equal(Scorm.find(setUp(), '1.2'), expected, what);
  assert.equal(Scorm.find({ parent: null, API: api }, '2004'), null, 'the other version\'s name');
});

test('suspend data: what goes in comes out, and anything else reads as none', function () {
  const files = [['b.txt', 'x'.repeat(100)], ['a.txt', 'строка\n"кавычки"']];
  const encoded = Scorm.encode(files, ['папка'], 4096);
  assert.deepEqual(Scorm.decode(encoded.data),
    { files: [['a.txt', 'строка\n"кавычки"'], ['b.txt', 'x'.repeat(100)]], folders: ['папка'], rest: [] });
  // Too many names even to list: everything here is kept.
  const many = Array.from({ length: 50 }, (_, i) => ['файл-' + i + '.txt', 'y'.repeat(200)]);
  const tight = Scorm.encode(many, [], 300);
  assert.ok(tight.data.length <= 300);
  assert.equal(Scorm.decode(tight.data).rest, 1);
  for (const junk of ['', 'T1', 'T1[', 'T2[[],[],[]]', '{"a":1}', 'T1[1,2,3]', null])
    assert.equal(Scorm.decode(junk), null, JSON.stringify(junk));
});

test('session times in each version\'s form', function () {
  const cases = [[0, '00:00:00.00', 'PT0S'], [1234, '00:00:01.23', 'PT1.23S'], [3723450, '01:02:03.45', 'PT1H2M3.45S'],
    [3600e3 * 12345, '9999:59:59.99', 'PT12345H0S']];
  for (const [ms, old, newer] of cases) {
    assert.equal(Scorm.sessionTime(ms, '1.2'), old);
    assert.equal(Scorm.sessionTime(ms, '2004'), newer);
  }
});

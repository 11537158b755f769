// The shared page helpers, exercised in the real page of a signed-in user.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN, expectToast, openBrowser, setupCompany, signIn, startServer } from './helpers.mjs';

let server;
let b;
let page;

before(async () => {
  server = await startServer();
  await setupCompany(server);
  b = await openBrowser();
  page = b.page;
  // 00:15 on 1 April in India is still 31 March in UTC.
  await page.clock.install({ time: new Date('2026-03-31T18:45:00Z') });
  await page.goto(server.url + '/');
  await signIn(page, ADMIN.username, ADMIN.password);
});

after(async () => {
  await b?.close();
  await server?.stop();
});

test('text, number and date helpers', async () => {
  const r = await page.evaluate(() => ({
    esc: esc(`<a href='x'>&"`), escNone: [esc(null), esc(undefined), esc(0)],
    money: [money(123456.5), money(undefined), money(''), money(null), money(-500), money('abc'), money(1e7)],
    today: today(), month: currentMonth(),
    // Dates count as the server counts them: whole days until their 00:00 UTC.
    days: [daysUntil('2026-04-01'), daysUntil('2026-04-02'), daysUntil('2026-03-31'), daysUntil('2026-03-30'),
      daysUntil(''), daysUntil(null),
      // Time stamps count on their local day: 19:00 UTC on 31 March is already 1 April here.
      daysUntil('2026-03-31T19:00:00Z'), daysUntil('2026-04-02T09:00:00+05:30')],
    badDays: ['31/03/2026', '2026-04-01 ', '2026-02-29', '0099-01-01'].map((s) => {
      const d = daysUntil(s);
      return [d < 0, d >= 0, d <= 30, d > 30];
    }),
    dates: [dateFmt('2025-01-05'), dateFmt(''), dateFmt(null), dateFmt('2025-02-30'), dateFmt('not a date'), dateFmt('2026-04-01T00:10:00+05:30')],
    months: [monthFmt('2026-04'), monthFmt(''), monthFmt('2026-13'), monthFmt('April')],
    byId: [byId([{ id: 1, n: 'a' }, { id: 2, n: 'b' }], '2')?.n, byId(null, 1), byId([{ id: 3 }], 4)],
    opts: opts(['A', 'B<'], 'B<'),
    // A current value outside the list is kept, selected; no value adds nothing.
    optsKept: [opts(['Admin', 'HR'], 'admin'), opts(['Admin'], ''), opts(['Admin'], null), opts(['1', '2'], 2)],
    emp: [empName(9)]
  }));
  assert.equal(r.esc, '&lt;a href=&#39;x&#39;&gt;&amp;&quot;');
  assert.deepEqual(r.escNone, ['', '', '0']);
  assert.deepEqual(r.money, ['₹1,23,456.50', '₹0.00', '₹0.00', '₹0.00', '-₹500.00', '₹0.00', '₹1,00,00,000.00']);
  assert.equal(r.today, '2026-04-01');
  assert.equal(r.month, '2026-04');
  // The India calendar's days, though UTC is still on 31 March.
  assert.deepEqual(r.days, [0, 1, -1, -2, 99999, 99999, 0, 1]);
  for (const bad of r.badDays) assert.deepEqual(bad, [false, false, false, false]);
  assert.deepEqual(r.dates, ['05 Jan 2025', '—', '—', '2025-02-30', 'not a date', '01 Apr 2026']);
  assert.deepEqual(r.months.slice(1), ['—', '2026-13', 'April']);
  assert.match(r.months[0], /^Apr 2026$/);
  assert.deepEqual(r.byId, ['b', undefined, undefined]);
  assert.equal(r.opts, '<option value="A">A</option><option value="B&lt;" selected>B&lt;</option>');
  assert.deepEqual(r.optsKept, [
    '<option value="Admin">Admin</option><option value="HR">HR</option><option value="admin" selected>admin</option>',
    '<option value="Admin">Admin</option>', '<option value="Admin">Admin</option>',
    '<option value="1">1</option><option value="2" selected>2</option>'
  ]);
  assert.deepEqual(r.emp, ['Employee #9']);
  // The top bar's date is the local one too.
  assert.equal(await page.textContent('.date-chip'), 'Wednesday, 01 April 2026');
});

test('form field readers', async () => {
  const r = await page.evaluate(() => {
    const box = document.createElement('div');
    box.innerHTML = '<input id="tA" value="  padded  "><input id="tB" value=""><input id="tC" value="12.5">' +
      '<input id="tD" type="checkbox" checked><input id="tE" value="abc">';
    document.body.appendChild(box);
    const out = [val('tA'), val('missing'), num('tB'), num('tC'), num('missing'), num('tE'), checked('tD'), checked('missing')];
    box.remove();
    return out;
  });
  assert.deepEqual(r, ['padded', '', 0, 12.5, 0, 0, true, false]);
});

test('badge colours follow the substring rules', async () => {
  const cases = [
    ['Active', 'green'], ['Delivered', 'green'], ['Replied', 'green'], ['Sent', 'green'], ['Present', 'green'],
    ['Expired', 'red'], ['Urgent', 'red'],
    // The words that hold a positive one ("absent" holds "sent") keep their own colour.
    ['ABSENT', 'red'], ['Inactive', 'red'], ['Not Sent', 'amber'],
    ['Expiring Soon', 'amber'], ['Pending', 'amber'], ['Half-day', 'amber'], ['Late', 'amber'], ['Leave', 'amber'],
    ['Dispatched', 'blue'], ['Normal', 'blue'],
    ['Draft', 'navy'], ['', 'navy'],
    // Reconciliation: matched green, differences amber, missing red, not applicable grey.
    ['Matched', 'green'], ['Matched in Later Month', 'green'], ['Matched with Tally', 'green'], ['Mapped', 'green'],
    ['Verified', 'green'], ['Received / Acknowledged', 'green'], ['Available in GSTR-2B', 'green'],
    ['Amount Mismatch', 'amber'], ['Partially Matched', 'amber'], ['Available in Later Month', 'amber'],
    ['Bill Mapping Pending', 'amber'], ['GSTR-2B Month Not Imported', 'amber'], ['Sent / Pending Receipt', 'amber'],
    ['Missing in GSTR-2B', 'red'], ['Not in Tally Purchase Register', 'red'], ['Not Entered in Tally', 'red'],
    ['Physical Bill Missing', 'red'], ['Unmatched', 'red'], ['Not Found in GSTR-2B', 'red'],
    ['No GST / Not Applicable', 'grey'],
    // A party's own status.
    ['Blacklisted', 'red'], ['On Hold', 'amber'],
    // An exit case: under way, done, called off.
    ['Initiated', 'amber'], ['Notice Period', 'amber'], ['Under Clearance', 'amber'], ['Cleared', 'green'],
    ['Closed', 'green'], ['Cancelled', 'grey']
  ];
  const got = await page.evaluate((list) => list.map(([text]) => {
    const d = document.createElement('div');
    d.innerHTML = badge(text);
    return [d.firstChild.className, d.textContent];
  }), cases);
  cases.forEach(([text, cls], i) => {
    assert.equal(got[i][0], 'badge ' + cls, text);
    assert.equal(got[i][1], text === '' ? '—' : text);
  });
  assert.equal(await page.evaluate(() => badge('<b>x</b>')), '<span class="badge navy">&lt;b&gt;x&lt;/b&gt;</span>');
});

test('tile counts are grouped in lakhs and thousands; texts are left as given', async () => {
  const cases = [[999, '999'], [10000, '10,000'], [100000, '1,00,000'], [12345678, '1,23,45,678'], [0, '0'],
    ['₹1,00,000.00', '₹1,00,000.00'], ['Never', 'Never']];
  const got = await page.evaluate((list) => list.map(([v]) => {
    const d = document.createElement('div');
    d.innerHTML = statBox('Label', v, '');
    return d.querySelector('.stat-value').textContent;
  }), cases);
  assert.deepEqual(got, cases.map((c) => c[1]));
});

test('each module admits exactly its own roles', async () => {
  // Per check, the roles it admits; every other role, an unknown or mis-cased
  // one, and no one signed in are refused.
  const admits = {
    isSuperAdmin: ['Super Admin'],
    accountsCanEdit: ['Super Admin', 'Admin', 'Accounts'],
    auditCanEdit: ['Super Admin', 'Admin', 'Accounts', 'HR'],
    partyCanEdit: ['Super Admin', 'Admin', 'Accounts'],
    vaultCanEdit: ['Super Admin', 'Admin', 'Accounts'],
    entCanEdit: ['Super Admin', 'Admin', 'Accounts', 'HR'],
    entAdmin: ['Super Admin', 'Admin']
  };
  const users = [...(await page.evaluate(() => USER_ROLES)), 'admin', '', undefined].map((role) => ({ role }));
  users.push({}, null);
  const got = await page.evaluate(({ names, users }) => {
    const signedIn = state.me;
    try {
      return users.map((me) => { state.me = me; return names.filter((n) => window[n]()); });
    } finally {
      state.me = signedIn;
    }
  }, { names: Object.keys(admits), users });
  users.forEach((me, i) => {
    const want = Object.keys(admits).filter((n) => me && admits[n].includes(me.role));
    assert.deepEqual(got[i], want, JSON.stringify(me));
  });
});

test('table card, page heading and summary box', async () => {
  const r = await page.evaluate(() => {
    const d = document.createElement('div');
    d.innerHTML = tableCard(['Name', 'Status', 'Amount'], []);
    const empty = {
      cells: d.querySelectorAll('tbody td').length,
      span: d.querySelector('tbody td').getAttribute('colspan'),
      text: d.querySelector('tbody td').textContent,
      foot: d.querySelector('.table-foot').textContent
    };
    d.innerHTML = tableCard(['Name'], [['A'], '<tr><td>B</td></tr>']);
    const full = { rows: d.querySelectorAll('tbody tr').length, foot: d.querySelector('.table-foot').textContent };
    d.innerHTML = tableCard(['Name'], null, 12);
    const counted = d.querySelector('.table-foot').textContent;
    d.innerHTML = pageHead('Title <x>', 'One line', '<button class="btn">Go</button>') + statBox('Label', 0, 'Note', 'red');
    return {
      empty, full, counted,
      head: d.querySelector('.page-head h2').textContent, tool: d.querySelectorAll('.toolbar button').length,
      stat: [d.querySelector('.stat-box').className, d.querySelector('.stat-value').textContent]
    };
  });
  assert.deepEqual(r.empty, { cells: 1, span: '3', text: '◇No records found', foot: 'Showing 0 record(s)' });
  assert.deepEqual(r.full, { rows: 2, foot: 'Showing 2 record(s)' });
  assert.equal(r.counted, 'Showing 12 record(s)');
  assert.equal(r.head, 'Title <x>');
  assert.equal(r.tool, 1);
  assert.deepEqual(r.stat, ['stat-box red', '0']);
});

test('search filter and redraw keep the caret at the end', async () => {
  const r = await page.evaluate(() => {
    const rows = [{ name: 'Ravi Kumar', city: 'Pune' }, { name: 'Asha', city: 'Nagpur' }, { name: null, city: 'PUNE' }];
    pageSearch = '';
    const all = filterRows(rows, ['name', 'city']).length;
    pageSearch = 'pune';
    const some = filterRows(rows, ['name', 'city']).length;
    const none = filterRows(null, ['name']).length;
    pageSearch = '';
    return [all, some, none];
  });
  assert.deepEqual(r, [3, 2, 0]);

  // A page with a search box, typed into: the shared text follows and the box keeps the caret.
  await page.evaluate(() => {
    window.__searchPage = () => '<div id="sp">' + searchBox('Search…') + '<span id="hits">' +
      filterRows([{ n: 'alpha' }, { n: 'beta' }], ['n']).length + '</span></div>';
    PAGE_DRAW.__search = ['__searchPage'];
    state.page = '__search';
    renderPage();
  });
  await page.click('#pageSearch');
  await page.keyboard.type('alp');
  assert.equal(await page.textContent('#hits'), '1');
  assert.deepEqual(await page.evaluate(() => [pageSearch, document.activeElement.id, document.activeElement.selectionStart]), ['alp', 'pageSearch', 3]);
  await page.evaluate(() => { delete PAGE_DRAW.__search; go('dashboard'); });
});

test('dialogs stack and close from the top', async () => {
  await page.evaluate(() => clearModals());
  await page.evaluate(() => { modal('First <dialog>', '<p id="m1">one</p>'); modal('Second', '<input id="m2">', true); });
  assert.equal(await page.locator('.modal-layer').count(), 2);
  assert.equal(await page.locator('.modal-layer .modal.wide').count(), 1);
  assert.equal(await page.locator('.modal-layer h3').first().textContent(), 'First <dialog>');
  await page.evaluate(() => closeModal());
  assert.deepEqual(await page.$$eval('.modal-layer h3', (h) => h.map((x) => x.textContent)), ['First <dialog>']);
  await page.evaluate(() => modal('Third', '<p>three</p>'));
  await page.locator('.modal-layer .modal-close').last().click();
  assert.deepEqual(await page.$$eval('.modal-layer h3', (h) => h.map((x) => x.textContent)), ['First <dialog>']);
  // A click inside the dialog keeps it; one on the backdrop closes it.
  await page.click('#m1');
  assert.equal(await page.locator('.modal-layer').count(), 1);
  await page.mouse.click(5, 5);
  assert.equal(await page.locator('.modal-layer').count(), 0);
});

test('a save runs once however often it is clicked, and a refusal keeps the dialog', async () => {
  let calls = 0;
  let reply = { status: 200, body: { ok: true } };
  // The first reply is held until every click is made, so that each click
  // comes while the save is still running, however slow the machine.
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/api/save/things', async (route) => {
    calls += 1;
    assert.equal(route.request().headers().authorization.startsWith('Bearer '), true);
    assert.deepEqual(route.request().postDataJSON(), { subject: 'Hello' });
    await held;
    await route.fulfill({ status: reply.status, contentType: 'application/json', body: JSON.stringify(reply.body) });
  });
  await page.evaluate(() => clearModals());
  const open = () => page.evaluate(() => {
    registerActions({ saveThing: () => saveRecord('things', { subject: 'Hello' }) });
    modal('Add Thing', '<div class="modal-foot"><button class="btn primary" id="saveThing" data-act="saveThing">Save</button></div>');
  });

  await open();
  await page.dblclick('#saveThing');
  await page.click('#saveThing', { force: true }).catch(() => {});
  release();
  await expectToast(page, 'Record saved successfully');
  assert.equal(calls, 1);
  assert.equal(await page.locator('.modal-layer').count(), 0);

  reply = { status: 400, body: { error: 'Subject is required' } };
  calls = 0;
  await open();
  await page.click('#saveThing');
  await expectToast(page, 'Subject is required', 'error');
  assert.equal(calls, 1);
  assert.equal(await page.locator('.modal-layer').count(), 1);
  assert.equal(await page.isEnabled('#saveThing'), true);
  await page.evaluate(() => closeModal());
  await page.unroute('**/api/save/things');
});

test('API errors become messages; plain-text replies are used as they are', async () => {
  const r = await page.evaluate(async () => {
    const out = [];
    for (const path of ['/api/no-such-route', '/api/setup']) {
      try { await api(path, { method: 'POST', body: {} }); out.push('resolved'); } catch (e) { out.push(e.message); }
    }
    return out;
  });
  assert.deepEqual(r, ['404 page not found', 'Company, address and valid admin details are required']);
  // None of these were a 401, so the session stays.
  assert.equal(await page.isVisible('#sidebar'), true);
  await page.evaluate(() => refreshData());
  await expectToast(page, 'Data refreshed');
});

test('files: PDF and images open inline, every other type downloads', async () => {
  const files = {
    'report.pdf': ['application/pdf', '%PDF-1.4\n%%EOF\n'],
    'scan.png': ['image/png', 'png'],
    'page.html': ['text/html; charset=utf-8', '<script>window.opener && (window.opener.__pwned = 1)</script>'],
    'logo.svg': ['image/svg+xml', '<svg xmlns="http://www.w3.org/2000/svg"><script>parent.__pwned=1</script></svg>'],
    'sheet.xlsx': ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'PK']
  };
  let auth = [];
  await page.route('**/files/**', async (route) => {
    auth.push(route.request().headers().authorization || '');
    const name = decodeURIComponent(route.request().url().split('/files/')[1]);
    if (name === 'missing.pdf') return route.fulfill({ status: 404, contentType: 'text/plain', body: '404 page not found\n' });
    if (name === 'denied.csv') return route.fulfill({ status: 403, contentType: 'application/json', body: '{"error":"Your role does not allow this action"}' });
    if (name === 'gone.pdf') return route.fulfill({ status: 404, contentType: 'application/json', body: '{"error":"The stored file is gone"}' });
    const [type, body] = files[name];
    await route.fulfill({ status: 200, contentType: type, body });
  });

  for (const name of ['report.pdf', 'scan.png']) {
    const popup = page.context().waitForEvent('page');
    await page.evaluate((n) => openSecure('/files/' + n), name);
    const w = await popup;
    assert.match(w.url(), /^blob:/, name);
    await w.close();
  }
  for (const name of ['page.html', 'logo.svg', 'sheet.xlsx']) {
    const download = page.waitForEvent('download');
    await page.evaluate((n) => openSecure('/files/' + n), name);
    assert.equal((await download).suggestedFilename(), name);
  }
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.ok(auth.every((a) => a.startsWith('Bearer ')));

  await page.evaluate(() => openSecure('/files/missing.pdf'));
  await expectToast(page, 'Unable to open file', 'error');
  // A stored file gone from the folder: the server's sentence.
  await page.evaluate(() => openSecure('/files/gone.pdf'));
  await expectToast(page, 'The stored file is gone', 'error');
  await page.evaluate(() => downloadWithAuth('/files/denied.csv', 'x.csv'));
  await expectToast(page, 'Your role does not allow this action', 'error');
  await page.evaluate(() => downloadWithAuth('/files/missing.pdf', 'x.pdf'));
  await expectToast(page, 'Download failed', 'error');
  const saved = page.waitForEvent('download');
  await page.evaluate(() => downloadWithAuth('/files/sheet.xlsx', 'Register.xlsx'));
  assert.equal((await saved).suggestedFilename(), 'Register.xlsx');
  await page.evaluate(() => printWindow('/files/missing.pdf'));
  await expectToast(page, 'Unable to create print view', 'error');
  await page.unroute('**/files/**');

  // Exports are named after the kind and the local date.
  await page.route('**/api/export/certificates', (route) => route.fulfill({ status: 200, contentType: 'text/csv', body: 'a,b\n' }));
  const csv = page.waitForEvent('download');
  await page.evaluate(() => downloadExport('certificates'));
  assert.equal((await csv).suggestedFilename(), 'certificates_2026-04-01.csv');
  await page.unroute('**/api/export/certificates');
});

test('the print view is written into a new window', async () => {
  await page.route('**/print/slip', (route) => route.fulfill({
    status: 200, contentType: 'text/html; charset=utf-8', body: '<html><body><h1 id="slip">SALARY SLIP</h1></body></html>'
  }));
  const popup = page.context().waitForEvent('page');
  await page.evaluate(() => printWindow('/print/slip'));
  const w = await popup;
  await w.waitForSelector('#slip');
  assert.equal(await w.textContent('#slip'), 'SALARY SLIP');
  await w.close();
  await page.unroute('**/print/slip');
});

test("day counts are the local calendar's at every hour, across clock changes too", async () => {
  const london = await openBrowser({ timezoneId: 'Europe/London' });
  try {
    // [moment, dates, calendar days to each in India, in London]
    const cases = [
      // 03:30 on 15 April in India, 23:00 on the 14th in London.
      ['2026-04-14T22:00:00Z', ['2026-04-15', '2026-04-16', '2026-04-14', '2026-04-13'], [0, 1, -1, -2], [1, 2, 0, -1]],
      // Noon before London's autumn change and before its spring change.
      ['2026-10-24T12:00:00+01:00', ['2026-10-25', '2026-10-26', '2026-10-23'], [1, 2, -1], [1, 2, -1]],
      ['2026-03-28T12:00:00Z', ['2026-03-29', '2026-03-30', '2026-03-27'], [1, 2, -1], [1, 2, -1]],
      // 23:30 in India, past the UTC midnight's hour.
      ['2026-04-15T18:00:00Z', ['2026-04-15', '2026-04-16', '2026-05-16'], [0, 1, 31], [0, 1, 31]]
    ];
    const india = await openBrowser();
    try {
      for (const [now, dates, inIndia, inLondon] of cases) {
        for (const [p, want] of [[india.page, inIndia], [london.page, inLondon]]) {
          await p.clock.setFixedTime(new Date(now));
          await p.goto(server.url + '/');
          assert.deepEqual(await p.evaluate((ds) => ds.map((d) => daysUntil(d)), dates), want, now);
        }
      }
    } finally {
      await india.close();
    }
  } finally {
    await london.close();
  }
});

test('dialogs keep the keyboard inside and close with Esc, the topmost first', async () => {
  const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.className);
  await page.evaluate(() => modal('Outer', '<input id="dlgA"><select id="dlgB"><option>x</option></select>' +
    '<input id="dlgHidden" type="hidden"><button type="button" id="dlgC" disabled>C</button>' +
    '<div class="actions"><button type="button" id="dlgD">D</button></div>'));
  await page.waitForFunction(() => document.activeElement.id === 'dlgA');
  // Forward from the last control and back from the first go round the dialog.
  await page.focus('#dlgD');
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'modal-close');
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focused(), 'dlgD');
  // Focus that has left the dialog (a click on the page behind) comes back at its first control.
  await page.evaluate(() => { document.activeElement.blur(); });
  await page.keyboard.press('Tab');
  assert.equal(await focused(), 'modal-close');

  // A dialog without fields takes the focus on its close button.
  await page.evaluate(() => modal('Inner', '<p>Nothing to fill</p>'));
  await page.waitForFunction(() => document.activeElement.classList.contains('modal-close') &&
    document.querySelectorAll('.modal-layer').length === 2 &&
    document.querySelectorAll('.modal-layer')[1].contains(document.activeElement));
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.$$eval('.modal-layer h3', (hs) => hs.map((h) => h.textContent)), ['Outer']);
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.modal-layer'), null);
});

// The people pages in the browser: work locations, the employee master and
// attendance. Records are seeded through the API; every test has a server
// and data folder of its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { apiSave, apiSaveAll, apiState, clickForToast, openDialog, screenshot, signedInSession } from './helpers.mjs';

async function column(page, col, scope = '#content .table-card') {
  return page.$$eval(`${scope} .data-table tbody tr`, (rows, c) => rows.map((r) => r.children[c]?.innerText.trim() ?? ''), col);
}

// Requests the page sends to one route, with their bodies.
function recordPosts(page, route) {
  const seen = [];
  page.on('request', (r) => { if (r.method() === 'POST' && r.url().endsWith(route)) seen.push(r.postDataJSON()); });
  return seen;
}

test('work locations: dialog, order, staff and salary figures, the Staff button and refusals', async (t) => {
  const { server, token, page, b } = await signedInSession(t, {
    time: '2025-05-20T10:00:00+05:30',
    seed: async (s, tk) => {
      await apiSaveAll(s, tk, 'work-locations', [
        { code: 'CHS', name: 'charlie Site', type: '', zone: 'East', district: 'Patna', state: 'Bihar', manager: 'K. Das', phone: '98300', active: true },
        { code: 'ALM', name: 'Alpha Mill', type: 'Rice Mill Unit', active: true },
        { code: 'BWH', name: 'Bravo Warehouse', type: 'Warehouse', active: true }
      ]);
      await apiSaveAll(s, tk, 'employees', [
        { name: 'Arjun Mehta', workLocationId: 2, status: 'Active', monthlySalary: 20000 },
        { name: 'Bina Shah', workLocationId: 2, status: 'Active', monthlySalary: 18000 },
        { name: 'Chetan Rao', workLocationId: 2, status: 'Resigned', monthlySalary: 15000 },
        { name: 'Divya Nair', workLocationId: 1, status: 'Active', monthlySalary: 30000 }
      ]);
      await apiSaveAll(s, tk, 'payroll', [
        { employeeId: 1, monthYear: '2025-05', basic: 20000, pf: 1000 },
        { employeeId: 2, monthYear: '2025-05', basic: 18000 },
        // Not counted: a resigned employee's record and another month's.
        { employeeId: 3, monthYear: '2025-05', basic: 15000 },
        { employeeId: 1, monthYear: '2025-04', basic: 20000 }
      ]);
    }
  });
  await page.click('#sideNav [data-go="worklocations"]');
  assert.equal(await page.textContent('#content h2'), 'Work Locations & Units');
  assert.equal(await page.inputValue('#content input[type=month]'), '2025-05');
  assert.deepEqual(await column(page, 1), ['Alpha Mill\nRice Mill Unit', 'Bravo Warehouse\nWarehouse', 'charlie Site\nProject Site']);
  assert.deepEqual(await page.$$eval('#content tbody tr', (rows) => rows.map((r) => [...r.children].slice(2, 9).map((c) => c.innerText.trim()))), [
    ['—', '—, —', '—', '2', '2', '₹37,000.00', 'Active'],
    ['—', '—, —', '—', '0', '0', '₹0.00', 'Active'],
    ['East', 'Patna, Bihar', 'K. Das\n98300', '1', '0', '₹0.00', 'Active']
  ]);
  await page.fill('#content input[type=month]', '2025-04');
  await page.dispatchEvent('#content input[type=month]', 'change');
  assert.deepEqual(await column(page, 6), ['1', '0', '0']);
  await screenshot(page, 'worklocations');

  // The browser checks nothing; the server's message is shown.
  await openDialog(page, '#content [data-act="unitAdd"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Add Work Location / Unit');
  assert.equal(await page.inputValue('#unitType'), 'Project Site');
  await clickForToast(page, '[data-act="unitSave"]', 'work location / unit name is required', 'error');
  await page.fill('#unitName', 'Delta Office');
  await page.fill('#unitZone', 'North <Zone>');
  await clickForToast(page, '[data-act="unitSave"]', 'Record saved successfully');
  assert.deepEqual(await column(page, 0), ['ALM', 'BWH', 'CHS', 'UNIT004']);
  assert.equal(await page.textContent('#content tr:has-text("UNIT004") td:nth-child(3)'), 'North <Zone>');

  // Edit: mark it inactive.
  await openDialog(page, '#content tr:has-text("UNIT004") [data-act="unitEdit"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Edit Work Location / Unit');
  await page.selectOption('#unitActive', 'Inactive');
  await clickForToast(page, '[data-act="unitSave"]', 'Record saved successfully');
  assert.equal(await page.textContent('#content tr:has-text("UNIT004") .badge'), 'Inactive');
  assert.equal((await apiState(server, token)).workLocations.find((l) => l.code === 'UNIT004').active, false);

  // A location in use is refused; an empty one goes.
  await clickForToast(page, '#content tr:has-text("ALM") [data-act="unitDelete"]', 'Cannot delete a work location that is assigned to employees. Mark it inactive instead.', 'error');
  await clickForToast(page, '#content tr:has-text("BWH") [data-act="unitDelete"]', 'Record deleted');
  assert.deepEqual(await column(page, 0), ['ALM', 'CHS', 'UNIT004']);

  // Staff opens the employee list filtered to the location.
  await page.click('#content tr:has-text("ALM") [data-act="unitStaff"]');
  assert.equal(await page.textContent('#pageTitle'), 'Employee Master');
  assert.equal(await page.inputValue('#content select[data-change="empFilter"]'), '2');
  assert.deepEqual(await column(page, 1), ['Arjun Mehta', 'Bina Shah', 'Chetan Rao']);
  assert.deepEqual(b.errors, []);
});

test('employees: order, location filter and choices, dialog, refusals, status kept, delete', async (t) => {
  const { server, token, page, b } = await signedInSession(t, {
    seed: async (s, tk) => {
      // Saved while no location exists, so it stays without one.
      await apiSave(s, tk, 'employees', { name: 'zara Khan', status: 'Active' });
      await apiSaveAll(s, tk, 'work-locations', [
        { code: 'PUN', name: 'Pune Plant', zone: 'West', active: true },
        { code: 'OLD', name: 'Old Godown', active: true }
      ]);
      await apiSaveAll(s, tk, 'employees', [
        { name: 'Bela Iyer', workLocationId: 1, designation: 'Clerk', employmentType: 'Contract', email: 'bela@example.in', status: 'Active', monthlySalary: 21000.5 },
        { name: 'amit B', workLocationId: 2, status: 'Active' },
        { name: 'Amit', workLocationId: 1, status: 'Resigned', department: 'Stores' }
      ]);
      // The old godown closes; its employee keeps it as current.
      await apiSave(s, tk, 'work-locations', { id: 2, code: 'OLD', name: 'Old Godown', active: false });
    }
  });
  const employees = async () => (await apiState(server, token)).employees;
  await page.click('#sideNav [data-go="employees"]');
  assert.deepEqual(await column(page, 1), ['Amit', 'amit B', 'Bela Iyer\nbela@example.in', 'zara Khan']);
  assert.deepEqual(await column(page, 4), ['Pune Plant\nWest', 'Old Godown', 'Pune Plant\nWest', 'Unassigned']);
  assert.deepEqual((await column(page, 2)).slice(2, 3), ['Clerk\nContract']);
  assert.equal((await column(page, 7))[2], '₹21,000.50');
  // The filter offers the active locations only.
  assert.deepEqual(await page.$$eval('#content select[data-change="empFilter"] option', (o) => o.map((x) => x.textContent)),
    ['All Work Locations', 'PUN — Pune Plant • West']);
  await page.selectOption('#content select[data-change="empFilter"]', '1');
  assert.deepEqual(await column(page, 0), ['EMP0004', 'EMP0002']);
  await page.fill('#pageSearch', 'STORES');
  assert.deepEqual(await column(page, 0), ['EMP0004']);
  await page.fill('#pageSearch', '');
  await screenshot(page, 'employees');

  // A new employee starts on the filter's location; the server's checks show.
  const posts = recordPosts(page, '/api/save/employees');
  await openDialog(page, '#content [data-act="empAdd"]');
  assert.deepEqual(await Promise.all(['#empStatus', '#empType', '#empLocation', '#empSalary'].map((s) => page.inputValue(s))),
    ['Active', 'Permanent', '1', '0']);
  await clickForToast(page, '[data-act="empSave"]', 'Employee name is required', 'error');
  await page.fill('#empName', 'Farhan Ali');
  await page.selectOption('#empLocation', '0');
  await clickForToast(page, '[data-act="empSave"]', 'work location / unit is required', 'error');
  await page.selectOption('#empLocation', '1');
  await page.fill('#empSalary', '25500.75');
  await page.fill('#empJoining', '2025-01-06');
  await page.fill('#empPan', 'ABCDE1234F');
  await clickForToast(page, '[data-act="empSave"]', 'Record saved successfully');
  const body = posts[posts.length - 1];
  assert.deepEqual(Object.keys(body).sort(), ['bankAccount', 'code', 'createdAt', 'department', 'designation', 'email',
    'employmentType', 'id', 'ifsc', 'joiningDate', 'monthlySalary', 'name', 'pan', 'phone', 'reportingManager', 'status',
    'uan', 'updatedAt', 'workLocationId']);
  assert.deepEqual([body.id, body.workLocationId, body.monthlySalary], [0, 1, 25500.75]);
  const farhan = (await employees()).find((e) => e.name === 'Farhan Ali');
  assert.deepEqual([farhan.code, farhan.joiningDate, farhan.pan], ['EMP0005', '2025-01-06', 'ABCDE1234F']);

  // The closed godown is still offered to the employee posted there; a
  // status set by an exit survives an edit.
  await page.selectOption('#content select[data-change="empFilter"]', '0');
  await openDialog(page, '#content tr:has-text("amit B") [data-act="empEdit"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Edit Employee');
  assert.deepEqual(await page.$$eval('#empLocation option', (o) => o.map((x) => x.textContent)),
    ['Select work location / unit', 'PUN — Pune Plant • West', 'OLD — Old Godown']);
  assert.equal(await page.inputValue('#empLocation'), '2');
  await page.click('.modal [data-close-modal]');
  await openDialog(page, '#content tr:has-text("EMP0004") [data-act="empEdit"]');
  assert.equal(await page.inputValue('#empStatus'), 'Resigned');
  await page.fill('#empPhone', '98220 11111');
  await clickForToast(page, '[data-act="empSave"]', 'Record saved successfully');
  const amit = (await employees()).find((e) => e.code === 'EMP0004');
  assert.deepEqual([amit.status, amit.phone, amit.department], ['Resigned', '98220 11111', 'Stores']);

  await clickForToast(page, '#content tr:has-text("zara Khan") [data-act="empDelete"]', 'Record deleted');
  assert.equal((await employees()).some((e) => e.name === 'zara Khan'), false);
  assert.deepEqual(b.errors, []);
});

test('attendance: month figures, details, Save All under a location filter and a refused batch', async (t) => {
  const { server, token, page, b } = await signedInSession(t, {
    time: '2025-05-20T10:00:00+05:30',
    seed: async (s, tk) => {
      await apiSaveAll(s, tk, 'work-locations', [{ code: 'PUN', name: 'Pune Plant', active: true }, { code: 'NSK', name: 'Nashik Depot', active: true }]);
      await apiSaveAll(s, tk, 'employees', [
        { name: 'Arjun Mehta', code: 'A1', workLocationId: 1, status: 'Active' },
        { name: 'Bina Shah', code: 'A2', workLocationId: 1, status: 'Active' },
        { name: 'Chetan Rao', code: 'A3', workLocationId: 1, status: 'Inactive' },
        { name: 'Divya Nair', code: 'B1', workLocationId: 2, status: 'Active' }
      ]);
      const mark = (employeeId, date, status, extra = {}) => ({ employeeId, date, status, ...extra });
      await apiSaveAll(s, tk, 'attendance', [
        mark(1, '2025-05-02', 'Present'), mark(1, '2025-05-03', 'Present'), mark(1, '2025-05-05', 'Half-day'),
        mark(1, '2025-05-06', 'Absent'), mark(4, '2025-05-02', 'Leave'), mark(4, '2025-04-30', 'Absent'),
        mark(1, '2025-05-20', 'Late', { checkIn: '10:15', remarks: 'Doctor visit' })
      ]);
    }
  });
  await page.click('#sideNav [data-go="attendance"]');
  const cards = () => page.$$eval('#content .stat-box', (n) => n.map((x) => [x.querySelector('.stat-label').textContent, x.querySelector('.stat-value').textContent]));
  assert.deepEqual(await cards(), [['Present', '2'], ['Absent', '1'], ['Leave', '1'], ['Half-day', '1'], ['Late', '1']]);
  assert.equal(await page.textContent('#content .stat-box .stat-note'), 'May 2025');
  assert.deepEqual(await page.$$eval('#content > .table-card tbody tr', (rows) => rows.map((r) => [...r.children].slice(0, 7).map((c) => c.innerText.trim()))), [
    ['Arjun Mehta\nA1 • Pune Plant', '2', '1', '0', '1', '1', '5'],
    ['Bina Shah\nA2 • Pune Plant', '0', '0', '0', '0', '0', '0'],
    ['Chetan Rao\nA3 • Pune Plant', '0', '0', '0', '0', '0', '0'],
    ['Divya Nair\nB1 • Nashik Depot', '0', '0', '1', '0', '0', '1']
  ]);

  // One employee's month.
  await page.click('#content tr:has-text("Arjun Mehta") [data-act="attView"]');
  assert.deepEqual(await cards(), [['Present', '2'], ['Absent', '1'], ['Leave', '0'], ['Half-day', '1'], ['Late', '1']]);
  assert.equal(await page.textContent('#attDetail h3'), 'Arjun Mehta — May 2025');
  assert.deepEqual(await column(page, 1, '#attDetail'), ['Present', 'Present', 'Half-day', 'Absent', 'Late']);
  assert.deepEqual((await column(page, 4, '#attDetail')).slice(3), ['—', 'Doctor visit']);
  await screenshot(page, 'attendance');
  await page.click('[data-act="attShowAll"]');
  assert.equal(await page.locator('[data-act="attShowAll"]').count(), 0);

  // The search reaches the location name; the entry rows are the active staff.
  await page.fill('#attSearch', 'nashik');
  assert.deepEqual(await column(page, 0, '#content .entry-scroll'), ['Divya Nair\nB1 • Nashik Depot']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'attSearch');
  await page.fill('#attSearch', 'nobody');
  assert.equal(await page.textContent('#content .empty-line'), 'No employee found for this filter.');
  await page.fill('#attSearch', '');

  // Under a location filter Save All sends that location's active staff only,
  // the rows that differ from their stored mark, in one batch, and a
  // replaced mark keeps its remarks.
  await page.selectOption('#content select[data-change="attLocation"]', '1');
  assert.deepEqual(await column(page, 0, '#content .entry-scroll'), ['Arjun Mehta\nA1 • Pune Plant', 'Bina Shah\nA2 • Pune Plant']);
  assert.deepEqual(await page.$$eval('#attEntry tbody tr', (rows) => rows.map((r) => [r.querySelector('.att-status').value, r.querySelector('.att-in').value])),
    [['Late', '10:15'], ['Present', '']]);
  const batches = recordPosts(page, '/api/save/attendance/batch');
  const posts = () => batches.flatMap((p) => p.marks);
  await clickForToast(page, '[data-act="attSaveAll"]', 'Attendance saved for 1 employee(s)');
  assert.deepEqual(posts().map((p) => [p.employeeId, p.status]), [[2, 'Present']]);
  batches.length = 0;
  await clickForToast(page, '[data-act="attSaveAll"]', 'No attendance changes to save');
  assert.equal(batches.length, 0);
  await page.fill('#attEntry tr:nth-child(1) .att-out', '18:00');
  await page.selectOption('#attEntry tr:nth-child(2) .att-status', 'Half-day');
  await page.fill('#attEntry tr:nth-child(2) .att-out', '13:30');
  await clickForToast(page, '[data-act="attSaveAll"]', 'Attendance saved for 2 employee(s)');
  assert.equal(batches.length, 1);
  assert.deepEqual(posts().map((p) => [p.id, p.employeeId, p.date, p.status, p.checkIn, p.checkOut, p.remarks, p.updatedAt]), [
    [0, 1, '2025-05-20', 'Late', '10:15', '18:00', 'Doctor visit', ''],
    [0, 2, '2025-05-20', 'Half-day', '', '13:30', '', '']
  ]);
  const marks = (await apiState(server, token)).attendance.filter((a) => a.date === '2025-05-20');
  assert.deepEqual(marks.map((a) => [a.employeeId, a.status, a.remarks]), [[1, 'Late', 'Doctor visit'], [2, 'Half-day', '']]);

  // Another day presets from its own marks; a refused batch saves none of its rows.
  await page.selectOption('#content select[data-change="attLocation"]', '0');
  await page.fill('#content .panel input[type=date]', '2025-05-02');
  await page.dispatchEvent('#content .panel input[type=date]', 'change');
  assert.deepEqual(await page.$$eval('#attEntry .att-status', (n) => n.map((x) => x.value)), ['Present', 'Present', 'Leave']);
  await page.selectOption('#attEntry tr:nth-child(1) .att-status', 'Absent');
  await page.route('**/api/save/attendance/batch', (r) => {
    const body = r.request().postDataJSON();
    body.marks[1].status = '';
    return r.continue({ postData: JSON.stringify(body) });
  });
  batches.length = 0;
  await clickForToast(page, '[data-act="attSaveAll"]', 'Employee, date and status are required', 'error');
  assert.deepEqual(posts().map((p) => p.employeeId), [1, 2]);
  const may2 = (await apiState(server, token)).attendance.filter((a) => a.date === '2025-05-02');
  assert.deepEqual(may2.map((a) => [a.employeeId, a.status]), [[1, 'Present'], [4, 'Leave']]);
  assert.deepEqual(b.errors, []);
});

test('attendance entry: a long staff list draws a step at a time, keeps edits over "Show more" and saves the changed rows', async (t) => {
  const N = 205;
  const { page, b } = await signedInSession(t, {
    time: '2025-05-20T10:00:00+05:30',
    seed: async (s, tk) => {
      await apiSave(s, tk, 'work-locations', { code: 'PUN', name: 'Pune Plant', active: true });
      await apiSave(s, tk, 'employees', { name: 'Staff 001', workLocationId: 1, status: 'Active' });
      await apiSave(s, tk, 'attendance', { employeeId: 1, date: '2025-05-20', status: 'Present' });
    },
    // The rest of the staff and their marks as copies of those the server
    // made: a save each would write the store four hundred times.
    change: (store) => {
      const [employee] = store.employees, [mark] = store.attendance;
      const n = (k) => String(k + 1);
      store.employees = Array.from({ length: N }, (_, k) => ({
        ...employee, id: k + 1, code: `EMP${n(k).padStart(4, '0')}`, name: `Staff ${n(k).padStart(3, '0')}`
      }));
      store.attendance = Array.from({ length: N }, (_, k) => ({ ...mark, id: k + 1, employeeId: k + 1 }));
      Object.assign(store.seq, { employee: N, attendance: N });
    }
  });
  await page.click('#sideNav [data-go="attendance"]');
  const entryRows = () => page.locator('#attEntry tbody tr').count();
  assert.equal(await entryRows(), 200);
  assert.equal(await page.textContent('#content .panel .more-rows .muted'), `200 of ${N} shown`);
  await page.selectOption('#attEntry tr:nth-child(1) .att-status', 'Absent');
  await page.fill('#attEntry tr:nth-child(2) .att-in', '09:45');
  // "Show more" adds the next rows to each table; the rows drawn stay as they are.
  const keep = () => page.evaluate(() => { for (const tr of document.querySelectorAll('#content tbody tr:first-child')) tr.dataset.kept = '1'; });
  const kept = () => page.locator('#content tbody tr[data-kept]').count();
  await keep();
  assert.equal(await kept(), 2);
  await page.click('#content .panel [data-act="moreRows"][data-rows="attendanceEntry"]');
  assert.equal(await entryRows(), N);
  assert.equal(await kept(), 2);
  assert.equal(await page.locator('#content .panel .more-rows').count(), 0);
  assert.equal(await page.textContent('#content .more-rows .muted'), `200 of ${N} shown`);
  await page.click('#content [data-act="moreRows"][data-rows="attendance"]');
  assert.equal(await page.locator('#content .table-card tbody tr').count(), N);
  assert.equal(await page.innerText(`#content .table-card tbody tr:nth-child(${N}) td:first-child`), `Staff ${N}\nEMP0${N} • Pune Plant`);
  assert.equal(await kept(), 2);
  assert.equal(await page.locator('#content .more-rows').count(), 0);
  assert.equal(await page.inputValue('#attEntry tr:nth-child(1) .att-status'), 'Absent');
  assert.equal(await page.inputValue('#attEntry tr:nth-child(2) .att-in'), '09:45');
  await page.selectOption(`#attEntry tr:nth-child(${N}) .att-status`, 'Leave');
  const batches = recordPosts(page, '/api/save/attendance/batch');
  await clickForToast(page, '[data-act="attSaveAll"]', 'Attendance saved for 3 employee(s)');
  assert.equal(batches.length, 1);
  assert.deepEqual(batches[0].marks.map((p) => [p.employeeId, p.status, p.checkIn]), [[1, 'Absent', ''], [2, 'Present', '09:45'], [N, 'Leave', '']]);
  assert.deepEqual(b.errors, []);
});

test('after a save the stores that did not change are not sent again and the page keeps drawing from its copies', async (t) => {
  const { page, b } = await signedInSession(t, {
    time: '2025-05-20T10:00:00+05:30',
    seed: async (s, tk) => {
      await apiSave(s, tk, 'work-locations', { code: 'PUN', name: 'Pune Plant', active: true });
      await apiSaveAll(s, tk, 'employees', [{ name: 'Arjun Mehta', workLocationId: 1, status: 'Active' }]);
    }
  });
  await page.click('#sideNav [data-go="attendance"]');
  const states = [];
  page.on('response', (r) => {
    const route = new URL(r.url()).pathname;
    if (/^\/api\/(audit\/|vault\/|enterprise\/)?state$/.test(route)) states.push([route, r.status()]);
  });
  const before = await page.evaluate(() => [state.audit, state.vault, state.enterprise]);
  await page.selectOption('#attEntry tr:nth-child(1) .att-status', 'Absent');
  await clickForToast(page, '[data-act="attSaveAll"]', 'Attendance saved for 1 employee(s)');
  assert.deepEqual(states.sort(), [['/api/audit/state', 304], ['/api/enterprise/state', 304], ['/api/state', 200], ['/api/vault/state', 304]]);
  assert.deepEqual(await page.evaluate(() => [state.audit, state.vault, state.enterprise]), before);
  assert.equal(await page.inputValue('#attEntry tr:nth-child(1) .att-status'), 'Absent');
  assert.deepEqual(b.errors, []);
});

test('work locations offer each role only what it may do', async (t) => {
  // Management reads the locations but may neither change them nor open the
  // employee list that Staff leads to; HR may do both.
  const cases = [
    { role: 'Management', buttons: ['Export CSV'], rowButtons: [] },
    { role: 'HR', buttons: ['Export CSV', '+ Add Work Location'], rowButtons: ['Staff', 'Edit', 'Delete'] }
  ];
  for (const c of cases) {
    const { page, b } = await signedInSession(t, {
      username: 'viewer', password: 'Ledger2024',
      seed: async (s, tk) => {
        await apiSave(s, tk, 'users', { fullName: 'Meera Viewer', username: 'viewer', password: 'Ledger2024', role: c.role, active: true });
        await apiSave(s, tk, 'work-locations', { code: 'ALM', name: 'Alpha Mill', active: true });
      }
    });
    await page.click('#sideNav [data-go="worklocations"]');
    await page.waitForSelector('#content tbody tr');
    assert.deepEqual(await page.$$eval('#content .page-head button', (bs) => bs.map((x) => x.textContent.trim())), c.buttons, c.role);
    assert.deepEqual(await page.$$eval('#content tbody button', (bs) => bs.map((x) => x.textContent.trim())), c.rowButtons, c.role);
    assert.deepEqual(b.errors, []);
  }
});

// After a save the page is drawn at once from the record the reply carries,
// while the states are read again behind it: each save below is made with
// every state read held back, so its record can only come from the reply;
// once the reads go through, the page shows the states as the server holds
// them (with what else the save or another user changed).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADMIN, apiCall, apiSave, auditImport, auditSave, clearToast, editEnterpriseStore, expectToast, loginToken, openBrowser,
  openDialog, setupCompany, signIn, startServer
} from './helpers.mjs';

const STATE_ROUTES = /\/api\/(audit\/|vault\/|enterprise\/)?state$/;
const PRAKASH = '27AAHCP3333C1Z1';
const TWO_B_HEAD = 'Supplier GSTIN,Vendor Name,Invoice No,Invoice Date,Taxable Value,IGST,CGST,SGST,Cess,Invoice Value\n';

// A set-up server seeded through the API (seed(server, token)), and a
// browser signed in as the Super Admin.
async function session(t, { seed, enterprise } = {}) {
  let server = await startServer();
  await setupCompany(server);
  const token = await loginToken(server);
  if (seed) await seed(server, token);
  if (enterprise) {
    await server.stop();
    editEnterpriseStore(server.dataDir, enterprise);
    server = await startServer({ dataDir: server.dataDir });
  }
  t.after(() => server.stop());
  const b = await openBrowser();
  t.after(() => b.close());
  const { page } = b;
  await page.goto(server.url + '/');
  await signIn(page, ADMIN.username, ADMIN.password);
  return { server, token: await loginToken(server), page };
}

// Holds the page's state reads from now on, each until released, in the
// order they were sent; mainOnly: only those of the main state (the
// browser sends few requests to one server at a time, so a test that holds
// two rounds of reads holds one route).
async function holdStates(page, mainOnly) {
  const waiting = [];
  let holding = true;
  await page.route(mainOnly ? /\/api\/state$/ : STATE_ROUTES, async (route) => {
    if (holding) await new Promise((go) => waiting.push(go));
    await route.continue();
  });
  return {
    perRead: mainOnly ? 1 : 4,
    held: () => waiting.length,
    // Lets the first n held reads go (all of them when n is not given), and
    // with no n, the reads after them too.
    release(n) {
      if (n === undefined) holding = false;
      for (const go of waiting.splice(0, n === undefined ? waiting.length : n)) go();
    }
  };
}

async function waitUntil(page, fn, arg) {
  await page.waitForFunction(fn, arg);
}

// Waits until n of the page's state reads are held.
async function heldReads(gate, n) {
  const deadline = Date.now() + 60000;
  while (gate.held() < n) {
    if (Date.now() > deadline) throw new Error(`${gate.held()} state reads held, waited for ${n}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Once the page has sent its states' reads again, lets them go and waits
// until it has taken them in.
async function releaseTheRefresh(page, gate) {
  await heldReads(gate, gate.perRead);
  gate.release();
  await page.waitForFunction(() => statesAsked === statesStale);
}

const contentHas = (text) => document.getElementById('content').textContent.includes(text);

test('an employee is listed from the reply, with its code; the refresh then brings another user\'s change', async (t) => {
  const { server, token, page } = await session(t, {
    seed: async (s, tk) => {
      await apiSave(s, tk, 'work-locations', { code: 'ALM', name: 'Alpha Mill', type: 'Rice Mill Unit', active: true });
      await apiSave(s, tk, 'employees', { name: 'Arjun Mehta', workLocationId: 1, status: 'Active' });
    }
  });
  await page.evaluate(() => go('employees'));
  await openDialog(page, '[data-act="empAdd"]');
  await page.fill('#empName', 'Farhan Ali');
  await page.selectOption('#empLocation', '1');
  const gate = await holdStates(page);
  await clearToast(page);
  await page.click('[data-act="empSave"]');
  await expectToast(page, 'Record saved successfully');
  assert.equal(await page.locator('.modal-layer').count(), 0);
  // The code the server gave comes with the reply.
  await waitUntil(page, () => /EMP0002\s*Farhan Ali/.test(document.getElementById('content').innerText));

  // Saved by someone else before the page's states are read again.
  await apiSave(server, token, 'employees', { name: 'Bina Shah', workLocationId: 1, status: 'Active' });
  assert.ok(!(await page.evaluate(contentHas, 'Bina Shah')));
  await releaseTheRefresh(page, gate);
  await waitUntil(page, contentHas, 'Bina Shah');
  assert.ok(await page.evaluate(contentHas, 'Farhan Ali'));
  assert.ok(await page.evaluate(contentHas, 'Arjun Mehta'));
});

test('a read sent before a save and answered after it does not take the saved record off the page', async (t) => {
  const { page } = await session(t, {
    seed: (s, tk) => apiSave(s, tk, 'work-locations', { code: 'ALM', name: 'Alpha Mill', type: 'Rice Mill Unit', active: true })
  });
  await page.evaluate(() => go('employees'));
  const gate = await holdStates(page, true);
  // The page's own refresh, held with the states as they were.
  await page.evaluate(() => { refreshData(); });
  await heldReads(gate, 1);
  await openDialog(page, '[data-act="empAdd"]');
  await page.fill('#empName', 'Farhan Ali');
  await page.selectOption('#empLocation', '1');
  await clearToast(page);
  await page.click('[data-act="empSave"]');
  await expectToast(page, 'Record saved successfully');
  await waitUntil(page, contentHas, 'Farhan Ali');
  // The older reads answer now, with the list as it was before the save.
  await heldReads(gate, 2);
  await clearToast(page);
  gate.release(1);
  await expectToast(page, 'Data refreshed');
  assert.ok(await page.evaluate(contentHas, 'Farhan Ali'), 'the older states were not drawn over the saved record');
  await releaseTheRefresh(page, gate);
  assert.equal(await page.evaluate(() => stateList('employees').length), 1);
  assert.ok(await page.evaluate(contentHas, 'Farhan Ali'));
});

test('a Tally bill is listed from the reply with its match; the refresh takes the matched GSTR-2B line off panel 3', async (t) => {
  const { page } = await session(t, {
    seed: async (s, tk) => {
      await auditSave(s, tk, 'gst-units', { legalName: 'Sharma Traders Pvt Ltd', tradeName: 'Sharma Traders', gstin: '27AAACS1234K1Z5',
        state: 'Maharashtra' });
      await auditImport(s, tk, 'gstr2b', { name: 'portal.csv', gstUnitId: 1, month: '2026-06',
        content: TWO_B_HEAD + `${PRAKASH},Prakash Paper,Z-55,11/06/2026,400,0,36,36,0,472\n` });
    }
  });
  await page.evaluate(() => { setSelectedYear('2026-27'); go('gstreconcile'); });
  await waitUntil(page, () => document.getElementById('gst2b').textContent.includes('Z-55'));
  await page.evaluate(() => openEntryForm('tally', 0, 1));
  await page.fill('#tbMonth', '2026-06');
  await page.fill('#tbGstin', PRAKASH);
  await page.fill('#tbName', 'Prakash Paper');
  await page.fill('#tbInvoice', 'Z-55');
  await page.fill('#tbDate', '2026-06-11');
  await page.evaluate(() => {
    const set = (id, v) => { const el = document.getElementById(id); if (!el.readOnly) el.value = v; };
    set('tbTaxable', '400'); set('tbCgst', '36'); set('tbSgst', '36'); set('tbTotal', '472');
    recalcEntry();
  });
  const gate = await holdStates(page);
  await clearToast(page);
  await page.click('[data-act="audEntrySave"]:not([data-more])');
  await expectToast(page, 'Tally purchase entry saved');
  const tallyRow = () => {
    const row = [...document.querySelectorAll('#gstTally tbody tr')].find((r) => r.textContent.includes('Z-55'));
    return row ? row.innerText : '';
  };
  assert.match(await page.evaluate(tallyRow), /Matched/);

  await releaseTheRefresh(page, gate);
  await waitUntil(page, () => !document.getElementById('gst2b').textContent.includes('Z-55'));
  assert.match(await page.evaluate(tallyRow), /Matched/);
});

test('a vault document goes to the top of the register from the reply and stays after the refresh', async (t) => {
  const { page } = await session(t, {
    seed: async (s, tk) => {
      for (const title of ['Old lease', 'Old licence']) {
        const r = await apiCall(s, '/api/vault/save/document', { method: 'POST', token: tk,
          body: { category: 'Land & Property', title } });
        assert.equal(r.status, 200, r.text);
      }
    }
  });
  await page.evaluate(() => go('vault'));
  await openDialog(page, '[data-act="vaultAdd"]');
  await page.fill('#vdTitle', 'Fire NOC');
  const gate = await holdStates(page);
  await clearToast(page);
  await page.click('[data-act="vaultSave"]');
  await expectToast(page, 'Document saved successfully');
  const titles = () => [...document.querySelectorAll('#content tbody tr')].map((r) => (/Fire NOC|Old lease|Old licence/.exec(r.textContent) || [''])[0]).filter(Boolean);
  const drawn = await page.evaluate(titles);
  assert.deepEqual(drawn.slice().sort(), ['Fire NOC', 'Old lease', 'Old licence']);
  assert.equal(drawn[0], 'Fire NOC');
  await releaseTheRefresh(page, gate);
  assert.deepEqual(await page.evaluate(titles), drawn);
});

test('a purchase invoice is listed first from the reply; an edit stays in its place', async (t) => {
  const { page } = await session(t, {
    seed: (s, tk) => auditSave(s, tk, 'gst-units', { legalName: 'Sharma Traders Pvt Ltd', gstin: '27AAACS1234K1Z5', active: true }),
    enterprise: (s) => {
      s.purchaseInvoices = [2, 1].map((id) => ({ id, gstUnitId: 1, supplierName: `Supplier ${id}`, invoiceNumber: `OLD-${id}`,
        invoiceDate: '2025-05-01', reviewStatus: 'Verified', reconciliation: 'Not Reconciled' }));
      s.seq = { ...(s.seq || {}), purchase: 2 };
    }
  });
  await page.evaluate(() => go('purchaseinvoices'));
  const numbers = () => [...document.querySelectorAll('#content tbody tr')].map((r) => /KS-118|OLD-\d/.exec(r.cells[0].textContent)[0]);
  await waitUntil(page, () => document.querySelectorAll('#content tbody tr').length === 2);
  await openDialog(page, '[data-act="entPurchaseManual"]');
  await page.fill('#entPiNumber', 'KS-118');
  await page.fill('#entPiSupplier', 'Kaveri Steels');
  await page.fill('#entPi_taxableAmount', '1000');
  const gate = await holdStates(page);
  await clearToast(page);
  await page.click('.modal-layer [data-act="entPurchaseSave"]');
  await expectToast(page, 'Purchase invoice saved');
  assert.deepEqual(await page.evaluate(numbers), ['KS-118', 'OLD-2', 'OLD-1']);

  await openDialog(page, '[data-act="entPurchaseReview"][data-id="2"]');
  await page.fill('#entPiSupplier', 'Supplier Two');
  await clearToast(page);
  await page.click('.modal-layer [data-act="entPurchaseSave"]');
  await expectToast(page, 'Purchase invoice saved');
  assert.deepEqual(await page.evaluate(numbers), ['KS-118', 'OLD-2', 'OLD-1']);
  assert.ok(await page.evaluate(contentHas, 'Supplier Two'));
  await releaseTheRefresh(page, gate);
  assert.deepEqual(await page.evaluate(numbers), ['KS-118', 'OLD-2', 'OLD-1']);
  assert.ok(await page.evaluate(contentHas, 'Supplier Two'));
});

test('Save All puts the marks in place from the reply, and they stand after the refresh', async (t) => {
  const { page } = await session(t, {
    seed: async (s, tk) => {
      await apiSave(s, tk, 'work-locations', { code: 'ALM', name: 'Alpha Mill', type: 'Rice Mill Unit', active: true });
      for (const name of ['Arjun Mehta', 'Bina Shah']) await apiSave(s, tk, 'employees', { name, workLocationId: 1, status: 'Active' });
      await apiSave(s, tk, 'attendance', { employeeId: 1, date: '2025-05-20', status: 'Present', remarks: 'gate 2' });
    }
  });
  await page.evaluate(() => { attendanceView.month = '2025-05'; attendanceView.date = '2025-05-20'; go('attendance'); });
  await page.selectOption('#attEntry tr[data-emp="1"] .att-status', 'Absent');
  await page.selectOption('#attEntry tr[data-emp="2"] .att-status', 'Leave');
  const gate = await holdStates(page);
  await clearToast(page);
  await page.click('[data-act="attSaveAll"]');
  await expectToast(page, 'Attendance saved for 2 employee(s)');
  const marks = () => stateList('attendance').filter((a) => a.date === '2025-05-20')
    .map((a) => [a.id, a.employeeId, a.status, a.remarks, !!a.updatedAt]).sort((x, y) => x[0] - y[0]);
  const want = [[1, 1, 'Absent', 'gate 2', true], [2, 2, 'Leave', '', true]];
  assert.deepEqual(await page.evaluate(marks), want);
  await releaseTheRefresh(page, gate);
  assert.deepEqual(await page.evaluate(marks), want);
  assert.equal(await page.inputValue('#attEntry tr[data-emp="2"] .att-status'), 'Leave');
});

// The main state's reads as the page sent and got them.
function watchMainReads(page) {
  const reads = [];
  page.on('response', async (r) => {
    if (!/\/api\/state$/.test(r.url()) || r.request().method() !== 'GET') return;
    const read = { asked: r.request().headers()['if-none-match'], status: r.status(), base: r.headers()['x-state-base'],
      keys: null };
    reads.push(read);
    if (r.status() === 200) read.keys = Object.keys(await r.json());
  });
  return reads;
}

const wholeState = () => fetch('/api/state', { headers: authHeaders() }).then((r) => r.json());

test('the read behind a save brings only the members that changed, and the page puts them into its copy', async (t) => {
  const { server, token, page } = await session(t, {
    seed: async (s, tk) => {
      await apiSave(s, tk, 'work-locations', { code: 'ALM', name: 'Alpha Mill', type: 'Rice Mill Unit', active: true });
      await apiSave(s, tk, 'employees', { name: 'Arjun Mehta', workLocationId: 1, status: 'Active' });
    }
  });
  await page.evaluate(() => go('employees'));
  const reads = watchMainReads(page);
  const held = await page.evaluate(() => {
    window.heldLocations = state.data.workLocations;
    return stateCopies['/api/state'].tag;
  });
  await openDialog(page, '[data-act="empAdd"]');
  await page.fill('#empName', 'Farhan Ali');
  await page.selectOption('#empLocation', '1');
  const gate = await holdStates(page, true);
  await clearToast(page);
  await page.click('[data-act="empSave"]');
  await expectToast(page, 'Record saved successfully');
  // Another user's change, which only the read behind the save brings.
  await apiSave(server, token, 'employees', { name: 'Bina Shah', workLocationId: 1, status: 'Active' });
  await releaseTheRefresh(page, gate);
  await waitUntil(page, contentHas, 'Bina Shah');
  assert.ok(await page.evaluate(contentHas, 'Farhan Ali'));
  assert.ok(await page.evaluate(contentHas, 'Arjun Mehta'));

  const behind = reads.find((r) => r.asked === held);
  assert.ok(behind, 'the page read the state again with the validator it held');
  assert.equal(behind.status, 200);
  assert.equal(behind.base, held);
  assert.ok(behind.keys.includes('employees'), behind.keys.join());
  for (const unchanged of ['workLocations', 'settings', 'company', 'payroll'])
    assert.ok(!behind.keys.includes(unchanged), `${unchanged} was sent again`);
  assert.ok(await page.evaluate(() => state.data.workLocations === window.heldLocations), 'an unchanged member is kept as it was');
  assert.deepEqual(await page.evaluate(() => state.data), await page.evaluate(wholeState));
  assert.equal(await page.evaluate(() => stateList('employees').length), 3);
});

test('a reply built on another copy than the page holds is not taken in: the state is read again whole', async (t) => {
  const { server, token, page } = await session(t, {
    seed: (s, tk) => apiSave(s, tk, 'work-locations', { code: 'ALM', name: 'Alpha Mill', type: 'Rice Mill Unit', active: true })
  });
  await page.evaluate(() => go('employees'));
  const asked = [];
  let forged = false;
  await page.route(/\/api\/state$/, async (route) => {
    const tag = route.request().headers()['if-none-match'];
    asked.push(tag);
    if (!tag || forged) return route.continue();
    forged = true;
    // Names a base the page does not hold, with nothing in it.
    const real = await route.fetch();
    const headers = { ...real.headers(), 'x-state-base': '"not-held"' };
    delete headers['content-length'];
    await route.fulfill({ status: 200, body: '{}\n', headers });
  });
  await apiSave(server, token, 'employees', { name: 'Bina Shah', workLocationId: 1, status: 'Active' });
  await clearToast(page);
  await page.evaluate(() => { refreshData(); });
  await expectToast(page, 'Data refreshed');
  assert.ok(forged);
  assert.equal(asked.length, 2, asked.join());
  assert.equal(asked[1], undefined, 'asked again without a validator');
  await waitUntil(page, contentHas, 'Bina Shah');
  assert.deepEqual(await page.evaluate(() => state.data), await page.evaluate(wholeState));
});

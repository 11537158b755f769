// The look of the frame: layout sizes at common window widths and
// screenshots (tests/e2e/out/) of the sign-in screen and the signed-in frame.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN, openBrowser, screenshot, setupCompany, signIn, startServer } from './helpers.mjs';

// A sample register drawn with the shared helpers, standing in for the page
// scripts, so the screenshot shows the frame around real-looking content.
const samplePage = `(() => {
  const rows = [
    ['Factory Licence', 'Pune Municipal Corporation', '2026-01-18', 'Expired', 25000],
    ['Fire NOC', 'Maharashtra Fire Services', '2026-05-02', 'Expiring Soon', 12000],
    ['Pollution Consent', 'MPCB', '2027-03-31', 'Active', 48500.5],
    ['Trade Licence', 'Pune Municipal Corporation', '2026-11-30', 'Active', 3500],
    ['Shops & Establishment', 'Labour Department', '', 'Pending', 0]
  ];
  const draw = () => pageHead('Certificate & Renewal Tracker', 'Licences and registrations with their renewal dates.',
      searchBox('Search certificates…') + '<button class="btn">Export CSV</button><button class="btn primary">+ Add Certificate</button>') +
    '<div class="stats">' + statBox('Certificates', rows.length, 'All registrations') +
    statBox('Expired', 1, 'Renew now', 'red') + statBox('Expiring Soon', 1, 'Within 30 days', 'amber') +
    statBox('Renewal Fees', money(89000.5), 'This year', 'green') + '</div>' +
    tableCard(['Certificate', 'Issued By', 'Expiry', 'Status', 'Fee', ''], rows.map((r) => [
      '<span class="strong">' + esc(r[0]) + '</span>', esc(r[1]), esc(dateFmt(r[2])), badge(r[3]),
      esc(money(r[4])), '<div class="row-actions"><button class="btn small">Edit</button><button class="btn small danger">Delete</button></div>'
    ]));
  for (const name of ['dashboardPage', 'certificatesPage', 'employeesPage', 'gstCompaniesPage', 'tdsPage', 'dispatchesPage',
    'reportsPage', 'notificationsPage', 'usersPage', 'settingsPage', 'backupPage', 'aboutPage', 'vaultPage', 'payrollPage',
    'attendancePage', 'bankAuditPage', 'partyMasterPage', 'documentMasterPage']) window[name] = draw;
  // Three open issues for the bell, in place of the real list once the scripts have run.
  document.addEventListener('DOMContentLoaded', () => {
    window.getAlerts = () => [{ type: 'red' }, { type: 'amber' }, { type: 'amber' }];
  });
})();`;

test('frame layout and screenshots at 1366x768 and 1920x1080', async (t) => {
  const server = await startServer();
  await setupCompany(server);
  t.after(async () => { await server.stop(); });

  for (const [width, height] of [[1366, 768], [1920, 1080]]) {
    const b = await openBrowser({ width, height, initScript: samplePage });
    try {
      const { page } = b;
      await page.goto(server.url + '/');
      await page.waitForSelector('h2:text-is("Welcome Back")');
      await screenshot(page, `signin-${width}x${height}`);
      await signIn(page, ADMIN.username, ADMIN.password);
      await page.evaluate(() => go('certificates'));
      await page.evaluate(() => document.fonts.ready);
      const box = async (sel) => page.$eval(sel, (e) => { const r = e.getBoundingClientRect(); return [r.width, r.height]; });
      assert.equal((await box('#sidebar'))[0], 255);
      assert.equal((await box('#topbar'))[1], 82);
      assert.equal(await page.textContent('#bellCount'), '3');
      // Nothing spills out of the window sideways.
      assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
      await screenshot(page, `frame-${width}x${height}`);
      await page.evaluate(() => modal('Add Certificate', '<div class="grid g2"><div class="field"><label class="req">Certificate Name</label><input></div>' +
        '<div class="field"><label>Expiry Date</label><input type="date"></div></div>' +
        '<div class="modal-foot"><button class="btn" data-close-modal>Cancel</button><button class="btn primary">Save</button></div>'));
      await screenshot(page, `dialog-${width}x${height}`);
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  }
});

test('narrow windows shrink the side bar to icons and hide the brand panel', async (t) => {
  const server = await startServer();
  await setupCompany(server);
  const b = await openBrowser({ width: 800, height: 700, initScript: samplePage });
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await page.goto(server.url + '/');
  await page.waitForSelector('h2:text-is("Welcome Back")');
  assert.equal(await page.isVisible('.brand-panel'), false);
  await signIn(page, ADMIN.username, ADMIN.password);
  assert.equal(await page.$eval('#sidebar', (e) => e.getBoundingClientRect().width), 72);
  assert.equal(await page.isVisible('#sideNav .nav-label >> nth=0'), false);
  assert.equal(await page.isVisible('#sideNav .nav-icon >> nth=0'), true);
  await screenshot(page, 'frame-800x700');
});

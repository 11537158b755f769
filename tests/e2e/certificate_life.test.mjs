// One certificate, kept in the tracker, the vault and the document master,
// read at three hours of the office's day in India with both clocks set:
// every page gives the wall calendar's count and one status.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { apiCall, enterSignedIn, loginToken, openBrowser, seededServer, startServer } from './helpers.mjs';

const NAME = 'Factory Licence Ambad Plant';
const EXPIRY = '2026-12-19';
const INDIA = { TZ: 'Asia/Kolkata', QMK_TEST_MODE: '1' };

// [moment in India, calendar days to the expiry, status]
const MOMENTS = [
  ['2026-12-18T00:30:00+05:30', 1, 'Expiring Soon'],
  ['2026-12-18T07:00:00+05:30', 1, 'Expiring Soon'],
  ['2026-12-18T23:30:00+05:30', 1, 'Expiring Soon'],
  ['2026-12-19T23:30:00+05:30', 0, 'Expiring Soon'],
  ['2026-12-20T00:30:00+05:30', -1, 'Expired'],
  ['2026-11-18T07:00:00+05:30', 31, 'Active'],
  ['2026-11-19T00:30:00+05:30', 30, 'Expiring Soon']
];

function seeded() {
  return seededServer({
    change: (store) => {
      store.certificates = [{ id: 1, name: NAME, number: 'FL/07', type: 'Government', expiryDate: EXPIRY, status: 'Active', renewals: [] }];
      store.seq = { ...(store.seq || {}), certificate: 1 };
    },
    vault: (store) => {
      store.rules = [];
      store.documents = [{ id: 1, category: 'Certificates & Licences', title: NAME, documentNo: 'FL/07', expiryDate: EXPIRY, status: 'Active' }];
      store.seq = { ...(store.seq || {}), document: 1 };
    },
    enterprise: (store) => {
      store.categories = [{ id: 1, name: 'Licences', code: 'LICENCES', active: true }];
      store.documents = [{ id: 1, categoryId: 1, title: NAME, documentNumber: 'FL/07', expiryDate: EXPIRY, status: 'Active',
        expiryStatus: 'Active', versions: [] }];
      store.seq = { ...(store.seq || {}), category: 1, document: 1 };
    },
    env: INDIA
  });
}

async function pageAt(server, moment) {
  const b = await openBrowser({ timezoneId: 'Asia/Kolkata' });
  await b.page.clock.install({ time: new Date(moment) });
  await enterSignedIn(b.page, server);
  return b;
}

const dayText = (days) => days < 0 ? `Expired ${-days} day(s) ago` : `${days} day(s) remaining`;

test('a certificate read at 00:30, 07:00 and 23:30 in India: one count and one status everywhere', async (t) => {
  let server = await seeded();
  t.after(() => server.stop());
  const dataDir = server.dataDir;
  for (const [moment, days, status] of MOMENTS) {
    await server.stop();
    server = await startServer({ dataDir, testMode: true, env: { ...INDIA, QMK_TEST_CLOCK: String(Date.parse(moment) / 1000) } });
    // The day's check, as the running program makes it.
    assert.equal((await apiCall(server, '/api/automation-check', { method: 'POST' })).status, 200, moment);
    const stored = JSON.parse(fs.readFileSync(path.join(dataDir, 'quillmark_data.json'), 'utf8'));
    assert.equal(stored.certificates[0].status, status, `stored status at ${moment}`);

    const token = await loginToken(server);
    const vault = (await apiCall(server, '/api/vault/state', { token })).json;
    assert.equal(vault.documents[0].status, status, `vault at ${moment}`);
    const expiringTile = vault.stats.expiring, expiredTile = vault.stats.expired;
    assert.deepEqual([expiringTile, expiredTile], status === 'Expiring Soon' ? [1, 0] : status === 'Expired' ? [0, 1] : [0, 0], moment);
    const alert = vault.alerts.find((a) => a.status === 'Open' && a.documentId === 1);
    if (status === 'Active') assert.equal(alert, undefined, moment);
    else assert.equal(alert.detail, `Expiry date ${EXPIRY} (${days} day(s) remaining).`, `${moment}: ${JSON.stringify(vault.alerts)} ${vault.lastCheck}`);

    const b = await pageAt(server, moment);
    try {
      const { page } = b;
      const tile = await page.$$eval('#content .stat-box', (boxes) => boxes.map((x) => [
        x.querySelector('.stat-label').textContent, x.querySelector('.stat-value').textContent]));
      assert.deepEqual(tile.find((x) => x[0] === 'Expiring Certificates'),
        ['Expiring Certificates', status === 'Active' ? '0' : '1'], moment);

      // The Issue Centre lists it once, and the bell counts it once.
      await page.click('#topbar .bell');
      const rows = await page.$$eval('#issueList .alert-row', (r) => r.map((x) => x.textContent));
      const mine = rows.filter((r) => r.includes(NAME));
      if (status === 'Active') {
        assert.deepEqual(mine, [], moment);
      } else {
        assert.equal(mine.length, 1, `${moment}: ${rows.join(' | ')}`);
        assert.ok(mine[0].includes(dayText(days)), `${moment}: ${mine[0]}`);
      }
      assert.equal(await page.textContent('#bellCount'), String(rows.length), moment);

      await page.click('#sideNav [data-go="certificates"]');
      assert.equal(await page.textContent('#content tbody tr td:nth-child(5)'), status, `tracker at ${moment}`);

      // The vault's page shows its tile and status as the vault counts them.
      await page.click('#sideNav [data-go="vault"]');
      const vaultTile = await page.$$eval('#content .stat-box', (boxes) => boxes.map((x) => [
        x.querySelector('.stat-label').textContent, x.querySelector('.stat-value').textContent]));
      assert.deepEqual(vaultTile.find((x) => x[0] === 'Certificates Expiring'),
        ['Certificates Expiring', String(expiringTile)], `vault page at ${moment}`);
      assert.equal(await page.textContent('#content tbody tr td:nth-child(6)'), status, `vault page at ${moment}`);

      await page.click('#sideNav [data-go="docexpiry"]');
      const expiryRows = await page.$$eval('#content tbody tr', (r) => r.map((x) => [...x.querySelectorAll('td')].map((c) => c.textContent)));
      if (status === 'Active') {
        assert.equal(expiryRows.filter((r) => r[0] === NAME).length, 0, moment);
      } else {
        const row = expiryRows.find((r) => r[0] === NAME);
        assert.deepEqual([row[3], row[4]], [`${days} day(s)`, status], `expiry page at ${moment}`);
      }
      assert.deepEqual(b.errors, []);
    } finally {
      await b.close();
    }
  }
});

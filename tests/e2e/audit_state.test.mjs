// The audit store's state reaches the frame: read after sign-in, read
// again after a change, dropped at sign-out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN, openBrowser, setupCompany, signIn, startServer } from './helpers.mjs';

test('the audit state is loaded with the others and follows a save', async (t) => {
  const server = await startServer();
  await setupCompany(server);
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await page.goto(server.url + '/');
  await signIn(page, ADMIN.username, ADMIN.password);

  const first = await page.evaluate(() => ({
    years: state.audit.financialYears.length,
    defaults: state.audit.financialYears.filter((y) => y.defaultFY).length,
    drafts: state.audit.gstEntryDrafts,
    tolerance: state.audit.preferences.gstAmountTolerance,
    pending: state.audit.stats.bankPending
  }));
  assert.deepEqual(first, { years: 5, defaults: 1, drafts: [], tolerance: 2, pending: 0 });

  const saved = await page.evaluate(async () => {
    await api('/api/audit/save/gst-units', { method: 'POST', body: { legalName: 'Sharma Traders', gstin: '27aaacs1234k1z5' } });
    await refreshSilent();
    return state.audit.gstUnits.map((u) => [u.code, u.gstin]);
  });
  assert.deepEqual(saved, [['GST01', '27AAACS1234K1Z5']]);

  const refused = await page.evaluate(async () => {
    try { await api('/api/audit/save/gst-units', { method: 'POST', body: { legalName: 'x', gstin: 'short' } }); } catch (e) { return [e.status, e.message]; }
    return null;
  });
  assert.deepEqual(refused, [400, 'Legal name and valid GSTIN are required']);

  await page.evaluate(() => logout());
  assert.equal(await page.evaluate(() => state.audit), undefined);
  assert.deepEqual(b.errors, []);
});

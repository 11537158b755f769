// The enterprise store's state reaches the frame and the dashboard: read
// after sign-in, read again after a save and a reconciliation run, dropped
// at sign-out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN, openBrowser, setupCompany, signIn, startServer } from './helpers.mjs';

async function invoiceTile(page) {
  return page.$$eval('#content .stat-box', (boxes) => boxes
    .filter((b) => b.querySelector('.stat-label').textContent === 'Purchase Invoice OCR')
    .map((b) => [b.querySelector('.stat-value').textContent, b.querySelector('.stat-note').textContent,
      b.className.replace('stat-box', '').trim()])[0]);
}

test('the enterprise state is loaded with the others and follows a save and a run', async (t) => {
  const server = await startServer();
  await setupCompany(server);
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await page.goto(server.url + '/');
  await signIn(page, ADMIN.username, ADMIN.password);

  const first = await page.evaluate(() => ({
    categories: state.enterprise.categories.length,
    numbering: [state.enterprise.numbering.inwardPrefix, state.enterprise.numbering.outwardPrefix],
    invoices: state.enterprise.purchaseInvoices,
    stats: state.enterprise.stats
  }));
  assert.deepEqual(first, {
    categories: 14, numbering: ['IN', 'OUT'], invoices: null,
    stats: { documents: 0, letters: 0, purchaseInvoices: 0 }
  });
  assert.deepEqual(await invoiceTile(page), ['0', '0 GST issue(s)', 'green']);

  const run = await page.evaluate(async () => {
    await api('/api/enterprise/save/purchase', { method: 'POST', body: { gstUnitId: 1, invoiceNumber: 'INV-7', taxableAmount: 1000, cgst: 90, sgst: 90 } });
    const counts = await api('/api/enterprise/reconcile', { method: 'POST' });
    await refreshSilent();
    redrawApp();
    const p = state.enterprise.purchaseInvoices[0];
    return { counts, total: p.grandTotal, reconciliation: p.reconciliation, log: state.enterprise.auditEvents.map((e) => e.action) };
  });
  assert.deepEqual(run, {
    counts: { issues: 1, matched: 0 }, total: 1180, reconciliation: 'Not Found in GSTR-2B', log: ['Run', 'Save']
  });
  assert.deepEqual(await invoiceTile(page), ['1', '1 GST issue(s)', 'red']);

  const refused = await page.evaluate(async () => {
    try { await api('/api/enterprise/save/purchase', { method: 'POST', body: { gstUnitId: 1 } }); } catch (e) { return [e.status, e.message]; }
    return null;
  });
  assert.deepEqual(refused, [400, 'GST registration and invoice number are required']);

  await page.evaluate(() => logout());
  assert.equal(await page.evaluate(() => state.enterprise), undefined);
  assert.deepEqual(b.errors, []);
});

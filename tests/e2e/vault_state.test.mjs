// The vault store's state reaches the frame: read after sign-in, read again
// after a save and an upload, and the stored file comes back from the
// browser sandboxed; dropped at sign-out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ADMIN, openBrowser, setupCompany, signIn, startServer } from './helpers.mjs';

test('the vault state is loaded with the others and follows a save and an upload', async (t) => {
  const server = await startServer();
  await setupCompany(server);
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await page.goto(server.url + '/');
  await signIn(page, ADMIN.username, ADMIN.password);

  const first = await page.evaluate(() => ({
    rules: state.vault.rules.map((r) => r.name),
    documents: state.vault.documents,
    limit: state.vault.preferences.maxImportFileMB,
    total: state.vault.stats.total
  }));
  assert.deepEqual(first, {
    rules: ['Electricity Bill Monthly File', 'EPFO Challan Monthly File', 'ESIC Challan Monthly File', 'GST Bill PDF Archive'],
    documents: null,
    limit: 100,
    total: 0
  });

  const saved = await page.evaluate(async () => {
    await api('/api/vault/save/document', { method: 'POST', body: { title: 'Fire NOC', category: 'Certificates & Licences' } });
    const form = new FormData();
    form.append('file', new Blob(['<svg xmlns="http://www.w3.org/2000/svg"><script>parent.x=1</script></svg>']), 'noc.svg');
    const up = await api('/api/vault/upload?id=1', { method: 'POST', body: form });
    await refreshSilent();
    const d = state.vault.documents[0];
    const res = await fetch('/api/vault/file/1', { headers: authHeaders() });
    return {
      filename: up.filename.slice(17), title: d.title, status: d.status, source: d.source, original: d.originalName,
      type: res.headers.get('content-type'), csp: res.headers.get('content-security-policy'),
      total: state.vault.stats.total
    };
  });
  assert.deepEqual(saved, {
    filename: 'noc.svg', title: 'Fire NOC', status: 'Active', source: 'Manual Entry', original: 'noc.svg',
    type: 'application/octet-stream', csp: 'sandbox', total: 1
  });

  const refused = await page.evaluate(async () => {
    try { await api('/api/vault/save/document', { method: 'POST', body: { title: ' ', category: 'Other Documents' } }); } catch (e) { return [e.status, e.message]; }
    return null;
  });
  assert.deepEqual(refused, [400, 'Category and title are required']);

  await page.evaluate(() => logout());
  assert.equal(await page.evaluate(() => state.vault), undefined);
  assert.deepEqual(b.errors, []);
});

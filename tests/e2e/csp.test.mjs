// The interface under its Content-Security-Policy: every page drawn, a print
// view opened from it and a PDF opened from it, with not one violation.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { fixture, signedInSession } from './helpers.mjs';

const isViolation = (m) => /Content Security Policy/i.test(m.text());

test('the interface runs under its policy', async (t) => {
  const { server, token, b, page } = await signedInSession(t);
  const violations = [];
  page.on('console', (m) => { if (isViolation(m)) violations.push(m.text()); });

  const policy = (await fetch(server.url + '/')).headers.get('content-security-policy');
  for (const directive of ["default-src 'self'", "style-src 'self' 'unsafe-inline'", "base-uri 'none'",
    "frame-ancestors 'none'"]) {
    assert.ok(policy.includes(directive), policy);
  }
  assert.match(policy, /script-src 'self' 'unsafe-hashes' 'sha256-[^']+'; /);

  // Every page of the side bar.
  const pages = await page.$$eval('#sidebar [data-go]', (list) => list.map((e) => e.getAttribute('data-go')));
  assert.ok(pages.length > 30, pages.join());
  for (const key of pages) {
    await page.click(`#sidebar [data-go="${key}"]`);
    await page.waitForFunction((k) => state.page === k, key);
  }
  assert.deepEqual(b.errors, []);

  // A letter's print view: written by the interface into a window of this
  // origin, so under the same policy; its style block applies and its
  // button prints.
  const saved = await fetch(server.url + '/api/save/documents', {
    method: 'POST', headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
    body: JSON.stringify({ subject: 'Lease deed', category: 'Outward', date: '2025-06-10' })
  });
  assert.equal(saved.status, 200, await saved.text());
  const id = await page.evaluate(async () => { await fetchStates(); return state.data.documents[0].id; });
  const opened = b.context.waitForEvent('page');
  assert.equal(await page.evaluate((i) => printWindow('/api/print/letter/' + i), id), true);
  const view = await opened;
  await view.waitForSelector('.qm-bar button');
  assert.equal(await view.$eval('.qm-bar', (e) => getComputedStyle(e).position), 'sticky');
  await view.evaluate(() => { window.print = () => { window.printed = true; }; });
  await view.click('.qm-bar button');
  assert.equal(await view.evaluate(() => window.printed), true);
  await view.close();

  // An attached PDF opens as a blob: URL.
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.id = 'attachmentFile';
    document.body.appendChild(input);
  });
  await page.setInputFiles('#attachmentFile', fixture('readers', 'letter.pdf'));
  const reply = await page.evaluate((i) => uploadAttachment('documents', i), id);
  assert.equal(reply.ok, true, JSON.stringify(reply));
  const popup = b.context.waitForEvent('page');
  assert.equal(await page.evaluate((n) => openSecure('/api/attachment/' + n), reply.filename), true);
  const pdf = await popup;
  assert.match(pdf.url(), /^blob:/);
  await pdf.close();

  assert.deepEqual(violations, []);
});

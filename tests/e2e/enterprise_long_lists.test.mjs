// The long enterprise lists draw their first rows, more on request, and
// start again at the first rows on a new search; the foot counts the whole
// filtered list either way (the audit log's first 1000 events).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { screenshot } from './helpers.mjs';
import { enterpriseServer, goTo, openAs, tableFoot } from './enterprise_support.mjs';

function seedLongLists(s) {
  s.purchaseInvoices = Array.from({ length: 450 }, (_, k) => ({
    id: 450 - k, supplierName: `Supplier ${450 - k}`, invoiceNumber: `INV/${450 - k}`, invoiceDate: '2025-05-01',
    reviewStatus: 'Verified', reconciliation: 'Not Reconciled'
  }));
  const EXPIRED = '2020-01-01', SOON = new Date(Date.now() + 10 * 86400000).toISOString().slice(0, 10);
  s.documents = Array.from({ length: 450 }, (_, k) => {
    const i = 450 - k;
    return {
      id: i, categoryId: 1, title: `Document ${i}`, status: i % 3 ? 'Active' : 'Expired',
      // Dates that give the statuses: statuses follow their dates.
      expiryDate: [EXPIRED, SOON, ''][i % 3], expiryStatus: ['Expired', 'Expiring Soon', 'Active'][i % 3], versions: []
    };
  });
  // Even ids inward, odd outward: 250 on each register.
  s.letters = Array.from({ length: 500 }, (_, k) => {
    const i = 500 - k;
    const inward = i % 2 === 0;
    return {
      id: i, direction: inward ? 'Inward' : 'Outward', letterNumber: `${inward ? 'IN' : 'OUT'}/2025/${String(i).padStart(5, '0')}`,
      letterDate: '2025-05-01', subject: `Subject ${i}`, status: 'Open'
    };
  });
  s.auditEvents = Array.from({ length: 1500 }, (_, k) => ({
    id: 1500 - k, user: 'Asha Menon', action: 'Save', module: 'Letter', recordId: 1500 - k, createdAt: '2025-06-10T14:05:09+05:30'
  }));
  s.seq = { ...(s.seq || {}), purchase: 450, document: 450, letter: 500, audit: 1500 };
}

// Drawn rows, the foot, and the "n of m shown" line (null without a button).
async function shown(page) {
  return [await page.$$eval('#content tbody tr', (r) => r.length), await tableFoot(page),
    await page.$eval('#content', (c) => c.querySelector('.more-rows span')?.textContent ?? null)];
}

test('long enterprise lists draw 200 rows, Show more draws the rest, a new search starts again', async (t) => {
  const server = await enterpriseServer(t, { enterprise: seedLongLists });
  const { page } = await openAs(t, server);
  for (const [key, total] of [['purchaseinvoices', 450], ['docmaster', 450], ['docsearch', 450],
    ['docexpiry', 300], ['auditlog', 1000], ['inwardletters', 250], ['outwardletters', 250], ['lettersearch', 500]]) {
    await goTo(page, key);
    assert.deepEqual(await shown(page), [200, `Showing ${total} record(s)`, `200 of ${total} shown`], key);
  }

  // On Letter Search: the button twice, then a keystroke search.
  await page.click('#content [data-act="moreRows"]');
  assert.deepEqual(await shown(page), [400, 'Showing 500 record(s)', '400 of 500 shown']);
  await page.click('#content [data-act="moreRows"]');
  assert.deepEqual(await shown(page), [500, 'Showing 500 record(s)', null]);
  assert.equal(await page.textContent('#content tbody tr:last-child td:nth-child(2)'), 'OUT/2025/00001');
  await page.type('#entLetterSearch', 'in/');
  assert.deepEqual(await shown(page), [200, 'Showing 250 record(s)', '200 of 250 shown']);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'entLetterSearch');
  await page.click('#content [data-act="moreRows"]');
  assert.deepEqual(await shown(page), [250, 'Showing 250 record(s)', null]);
  await screenshot(page, 'enterprise-long-letter-search');
  await page.fill('#entLetterSearch', '');
  assert.deepEqual(await shown(page), [200, 'Showing 500 record(s)', '200 of 500 shown']);

  // The document filter changes on Search: 300 are active.
  await goTo(page, 'docmaster');
  await page.click('#content [data-act="moreRows"]');
  assert.deepEqual(await shown(page), [400, 'Showing 450 record(s)', '400 of 450 shown']);
  await page.selectOption('#entDocStatus', 'Active');
  await page.click('#content button:text-is("Search")');
  assert.deepEqual(await shown(page), [200, 'Showing 300 record(s)', '200 of 300 shown']);
  // The purchase search too.
  await goTo(page, 'purchaseinvoices');
  await page.click('#content [data-act="moreRows"]');
  await page.type('#entPurchaseSearch', 'supplier');
  assert.deepEqual(await shown(page), [200, 'Showing 450 record(s)', '200 of 450 shown']);

  // Show more to the end on the expiry list and the audit log: the last row is the oldest listed.
  for (const [key, clicks, total, cell, last] of [['docexpiry', 1, 300, 1, 'Document 1'], ['auditlog', 4, 1000, 5, '501']]) {
    await goTo(page, key);
    for (let i = 0; i < clicks; i++) await page.click('#content [data-act="moreRows"]');
    assert.deepEqual(await shown(page), [total, `Showing ${total} record(s)`, null], key);
    assert.equal(await page.textContent(`#content tbody tr:last-child td:nth-child(${cell})`), last, key);
  }
});

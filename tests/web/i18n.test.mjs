// The Hindi layer's text function, run outside the browser over the served
// script itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const source = fs.readFileSync(path.resolve(here, '..', '..', 'web', 'i18n.js'), 'utf8');

// The script with a client state of its own.
function load(state) {
  const ctx = vm.createContext({ state });
  vm.runInContext(source, ctx);
  return ctx;
}

const hindi = () => load({ data: { company: { language: 'Hindi' } } });

test('language in force and locale', () => {
  const cases = [
    [{ data: { company: { language: 'Hindi' } } }, 'Hindi'],
    [{ data: { company: { language: 'English' } } }, 'English'],
    [{ data: { company: { language: 'hindi' } } }, 'English'],
    [{ data: {} }, 'English'],
    // Before the state is loaded: the start-up reply, once installed.
    [{ data: null, bootstrap: { initialized: true, language: 'Hindi' } }, 'Hindi'],
    [{ data: null, bootstrap: { initialized: false, language: 'Hindi' } }, 'English'],
    [{ data: null, bootstrap: null }, 'English'],
    // The loaded state wins over the start-up reply.
    [{ data: { company: { language: 'English' } }, bootstrap: { initialized: true, language: 'Hindi' } }, 'English']
  ];
  for (const [state, want] of cases) {
    const ctx = load(state);
    assert.equal(ctx.qmkLanguage(), want, JSON.stringify(state));
    assert.equal(ctx.languageLocale(), want === 'Hindi' ? 'hi-IN' : 'en-IN');
  }
});

test('tr: entries, patterns, fragments and what stays English', () => {
  const ctx = hindi();
  const cases = [
    // entries, whole and exact
    ['WORKSPACE', 'कार्यस्थल'],
    ['PEOPLE & PAYROLL', 'कर्मचारी और वेतन'],
    ['SYSTEM', 'सिस्टम'],
    ['Dashboard', 'डैशबोर्ड'],
    ['Issue Centre', 'समस्या केंद्र'],
    ['Salary Slips', 'वेतन पर्ची'],
    ['Quillmark Dashboard', 'क्विलमार्क डैशबोर्ड'],
    ['Welcome to Quillmark', 'Quillmark में आपका स्वागत है'],
    ['Sign Out', 'साइन आउट'],
    ['Edit', 'संपादित करें'],
    ['Delete', 'हटाएँ'],
    ['Pending', 'लंबित'],
    ['Present', 'उपस्थित'],
    ['English', 'अंग्रेज़ी'],
    ['Hindi', 'हिन्दी'],
    ['No records found', 'कोई रिकॉर्ड नहीं मिला'],
    ['Record saved successfully', 'रिकॉर्ड सफलतापूर्वक सेव हुआ'],
    ['Data refreshed', 'डेटा रिफ्रेश हो गया'],
    ['Your role cannot access this module', 'आपकी भूमिका को इस मॉड्यूल की अनुमति नहीं है'],
    ['Bank Pending', 'बैंक लंबित'],
    // surrounding white space is kept
    ['  Pending\n', '  लंबित\n'],
    ['\u00a0Delete ', '\u00a0हटाएँ '],
    ['   ', '   '],
    ['', ''],
    // case and near misses
    ['pending', 'pending'],
    ['Account & Audit', 'Account & Audit'],
    ['DOCUMENT MANAGEMENT ', 'दस्तावेज़ प्रबंधन '],
    ['Document management', 'Document management'],
    ['GST master', 'GST master'],
    ['Sharma Traders Pvt Ltd', 'Sharma Traders Pvt Ltd'],
    // numbered patterns, the number kept
    ['Showing 12 record(s)', 'कुल 12 रिकॉर्ड दिख रहे हैं'],
    ['Showing 0 record(s)', 'कुल 0 रिकॉर्ड दिख रहे हैं'],
    ['3 purchase bill(s) missing in GSTR-2B', 'GSTR-2B में 3 खरीद बिल नहीं मिले'],
    ['140 GSTR-2B invoice(s) not in purchase register', '140 GSTR-2B इनवॉइस Purchase Register में नहीं हैं'],
    ['1 TDS deposit matching issue(s)', '1 TDS जमा मिलान समस्या'],
    ['4 bank transaction(s) pending verification', '4 बैंक लेनदेन सत्यापन के लिए लंबित'],
    ['2 leave request(s) pending', '2 अवकाश अनुरोध लंबित'],
    ['Employee #9', 'कर्मचारी #9'],
    ['GST Unit #12', 'GST इकाई #12'],
    ['Contractor #3', 'ठेकेदार #3'],
    ['File #40', 'फाइल #40'],
    ['Bank #7', 'बैंक #7'],
    ['  Employee #9  ', '  कर्मचारी #9  '],
    // a pattern needs digits and the whole text
    ['Employee #', 'Employee #'],
    ['Employee #9a', 'Employee #9a'],
    ['Showing twelve record(s)', 'Showing twelve रिकॉर्ड'],
    ['About 3 purchase bill(s) missing in GSTR-2B', 'About 3 purchase bill(s) missing in GSTR-2B'],
    ['2 employee exit case(s) pending', '2 कर्मचारी निकास मामले लंबित'],
    // whole texts, never word by word: a text with no entry stays as it is
    ['+ Add Document', '+ दस्तावेज़ जोड़ें'],
    ['Edit Certificate', 'प्रमाणपत्र संपादित करें'],
    ['Save & Exit', 'Save & Exit'],
    ['Add Add Rows', 'Add Add Rows'],
    ['Version 3.3.8', 'संस्करण 3.3.8'],
    ['Version 3.3.8 • Offline local workspace', 'संस्करण 3.3.8 • Offline local workspace'],
    ['Search by name', 'Search by name'],
    ['Download Register', 'Download Register'],
    ['Import Ledger', 'Import Ledger'],
    ['Current: scan.pdf', 'वर्तमान: scan.pdf'],
    ['Current file available', 'वर्तमान फाइल उपलब्ध'],
    ['Current receipt available', 'वर्तमान रसीद उपलब्ध'],
    ['42 record(s) imported', '42 रिकॉर्ड imported'],
    ['Addendum', 'Addendum'],
    ['Address Book', 'Address Book']
  ];
  for (const [text, want] of cases) assert.equal(ctx.tr(text), want, JSON.stringify(text));
  // Not a text: passed through.
  assert.equal(ctx.tr(undefined), undefined);
  assert.equal(ctx.tr(7), 7);
});

test('tr in English returns every text unchanged', () => {
  const ctx = load({ data: { company: { language: 'English' } } });
  for (const text of ['Pending', 'Showing 12 record(s)', '+ Add Document', '  Delete ']) assert.equal(ctx.tr(text), text);
});

test('tr is idempotent and the Hindi texts are written one way', () => {
  const ctx = hindi();
  const outputs = [];
  for (const [en, hi] of ctx.HINDI_ENTRIES) {
    assert.equal(ctx.tr(en), ctx.HINDI_DICTIONARY.get(en));
    outputs.push(hi);
  }
  for (const text of ['Showing 12 record(s)', '3 purchase bill(s) missing in GSTR-2B', 'Employee #9', '+ Add Document',
    'Edit Save Search Download Import Current: Version 1', 'Add ', 'Current file available']) outputs.push(ctx.tr(text));
  for (const text of outputs) {
    assert.equal(ctx.tr(text), text, `translating "${text}" again changes it`);
    // Nukta signs stand apart from their letters ("ज़", not the precomposed letter), as the texts are compared byte for byte.
    assert.equal(text.normalize('NFC'), text, text);
  }
});

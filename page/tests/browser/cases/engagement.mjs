// The engagement features' calls of the service: the contact address and the station proposal.
import assert from 'node:assert/strict';
import { assertOnlyBrowserHeaders, DIRECTORY, openPage, service, test, waitUntil } from '../harness.mjs';

test('contact address and proposal: compact JSON, preflighted; the proposal form loads on first opening', async () => {
  service.control.setDirectory({ stations: DIRECTORY });
  service.control.clear();
  const requests = [];
  const p = await openPage({ contactPopup: true, requests });
  try {
    const { page } = p;
    const track = await waitUntil(() => service.requestsTo('/api/track', 'POST')[0], 'the usage event');
    const { installationId } = JSON.parse(track.body);
    await page.locator('.contact-input').fill(' ana@primer.rs ');
    await page.locator('.contact-input').press('Enter');
    await page.locator('.contact-layer').waitFor({ state: 'detached' });
    const [contact] = service.requestsTo('/api/license/contact');
    assert.equal(contact.body, `{"installationId":"${installationId}","email":"ana@primer.rs"}`);
    assertOnlyBrowserHeaders(contact, ['content-type']);
    assert.equal(service.requestsTo('/api/license/contact', 'OPTIONS').length, 1);
    assert.equal(await page.evaluate(() => localStorage.getItem('emailProvided')), 'true');

    const chunk = (u) => /\/assets\/submission-panel-[\w-]+\.js$/.test(u);
    assert.deepEqual(requests.filter(chunk), [], 'no proposal form before it is opened');
    await page.click('.menu-button');
    await page.click('.add-station-opener');
    await page.locator('.submission-panel').waitFor();
    assert.equal(requests.filter(chunk).length, 1);
    await page.fill('[name="name"]', 'Ćao Radio');
    await page.fill('[name="streamUrl"]', ' 10.0.0.5:8000/live ');
    await page.fill('[name="apiUrl"]', '10.0.0.5:8000');
    await page.click('.form-submit');
    await page.locator('.form-status.is-success').waitFor();
    const [submit] = service.requestsTo('/api/stations/submit');
    const { createdAt } = JSON.parse(submit.body);
    assert.equal(submit.body, '{"name":"Ćao Radio","streamUrl":"http://10.0.0.5:8000/live","apiUrl":"http://10.0.0.5:8000","apiType":"shoutcast",' +
      `"username":"","genre":"","quality":"","accent":"rgba(59, 130, 246, 0.4)","listeners":"0","createdAt":${createdAt}}`);
    assertOnlyBrowserHeaders(submit, ['content-type']);
    // Closed and opened again, the panel comes back at once, without another request.
    await page.click('.submission-panel .panel-close');
    await page.click('.menu-button');
    await page.click('.add-station-opener');
    await page.locator('.submission-panel').waitFor();
    assert.equal(requests.filter(chunk).length, 1);
  } finally {
    await p.close();
  }
});

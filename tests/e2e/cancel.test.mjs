// Cancelling an installation from its card while the server sends the archive at a crawl.

import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { World, liveryFiles, readInstalledState, writeArchive, writeInstalledState } from './support/world.mjs';

// A server of one manifest whose pack's archive comes as its first half at once, then 25 bytes
// a second: no stall limit ever ends that download.
async function crawlingServer(archive, pack) {
  const bytes = fs.readFileSync(archive);
  const server = http.createServer((request, response) => {
    if (request.url === '/api/manifest') {
      const entry = {
        ...pack,
        sha256: crypto.createHash('sha256').update(bytes).digest('hex'),
        size_bytes: bytes.length,
        url: `http://127.0.0.1:${server.address().port}/slow.zip`,
      };
      response.writeHead(200, { 'content-type': 'application/json' });
      response.end(JSON.stringify({ squadrons: [{ tag: 'SLW', name: 'Lents', packs: [entry] }] }));
    } else if (request.url === '/slow.zip') {
      response.writeHead(200, { 'content-length': bytes.length, etag: '"1"' });
      response.write(bytes.subarray(0, bytes.length / 2));
      let offset = bytes.length / 2;
      const drip = setInterval(() => response.write(bytes.subarray(offset, ++offset)), 40);
      response.on('close', () => clearInterval(drip));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  server.listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  return {
    address: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

describe('cancelling an installation', () => {
  let world;
  let crawling;
  let page;
  const id = 9;
  before(async () => {
    world = new World();
    world.dcs = world.addInstallation('DCS');
    // Version 1 is installed; the server offers version 2.
    writeInstalledState(world.dcs, { [id]: { name: 'Lente', version: 1, liveries: ['F-16C_50/Slow'] } });
    const archive = writeArchive(path.join(world.packs, 'slow.zip'), liveryFiles(['F-16C_50/Slow'], 3_000_000));
    crawling = await crawlingServer(archive, {
      id,
      name: 'Lente',
      description: '',
      aircraft: ['F-16C_50'],
      liveries: ['F-16C_50/Slow'],
      version: 2,
    });
    await world.startHost();
    page = await world.openPage({ ow_server: crawling.address });
    await page.locator(`#pack-${id} .state.update`).waitFor();
  });
  after(async () => {
    await world.close();
    await crawling.close();
  });

  test('"Annuler" stops the download and brings the card back as it was, without a banner', async () => {
    const card = page.locator(`#pack-${id}`);
    const before = fs.readdirSync(world.dcs).sort();
    await card.getByRole('button', { name: 'Mettre à jour' }).click();
    await card.locator('.progress-label').filter({ hasText: 'téléchargement' }).waitFor();
    const cancel = card.getByRole('button', { name: 'Annuler' });
    assert.equal(await cancel.isEnabled(), true);
    assert.equal(await card.getByRole('button', { name: 'Retirer' }).isDisabled(), true);

    await cancel.click();
    await card.locator('.state.update').waitFor();
    await page.waitForFunction(() => !busy);
    assert.equal(await card.getByRole('button', { name: 'Annuler' }).count(), 0);
    assert.deepEqual(await card.locator('button').allTextContents(), ['Mettre à jour', 'Retirer']);
    assert.ok((await card.locator('button').evaluateAll((buttons) => buttons.every((b) => !b.disabled))));
    assert.equal(await card.locator('.progress').isHidden(), true);
    assert.equal(await page.locator('#banner').isHidden(), true);

    assert.deepEqual(world.invocations('cancel_install').at(-1).args, { packId: id, liveriesDir: world.dcs });
    // Nothing of version 2 was written: the folder holds what it held, besides the lock.
    assert.deepEqual(fs.readdirSync(world.dcs).sort(), [...before, '.ornaway.lock'].sort());
    assert.equal(fs.readFileSync(path.join(world.dcs, 'F-16C_50/Slow/description.lua'), 'utf8'), 'name = "old"\n');
    assert.equal(readInstalledState(world.dcs)[id].version, 1);
    assert.deepEqual(page.errors, []);
  });
});

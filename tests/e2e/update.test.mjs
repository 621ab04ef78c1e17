// The launcher update notice and the opening of the download address.

import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { catalogueShown, catalogueWorld } from './support/catalogue.mjs';

async function settle(page) {
  // The check starts after the first refresh; give its two requests time to answer.
  await page.waitForTimeout(500);
}

describe('a server that offers a newer launcher', () => {
  let world;
  after(() => world.close());

  test('shows the notice, opens the download in the browser and hides it for this run on "Plus tard"', async () => {
    world = await catalogueWorld({ launcherVersion: '0.4.0' });
    const page = await world.openPage({ ow_server: world.server });
    await page.locator('#update-banner').waitFor();

    assert.equal(
      await page.locator('#update-text').textContent(),
      'Nouvelle version du launcher disponible : v0.4.0 (tu utilises la v0.3.1). ' +
        'Ferme le launcher et lance le setup téléchargé pour mettre à jour.',
    );
    assert.deepEqual(world.invocations('fetch_launcher_version'), [
      { cmd: 'fetch_launcher_version', args: { baseUrl: world.server } },
    ]);

    await page.locator('#btn-update-launcher').click();
    for (let tries = 0; tries < 50 && world.openedAddresses().length === 0; tries += 1) {
      await page.waitForTimeout(100);
    }
    assert.deepEqual(world.openedAddresses(), [`1 ${world.server}/api/download/launcher`]);
    assert.equal(await page.locator('#update-banner').isVisible(), true);

    await page.locator('#btn-update-dismiss').click();
    assert.equal(await page.locator('#update-banner').isHidden(), true);

    // Neither a refresh nor a settings save asks again or brings it back.
    await page.locator('#btn-refresh').click();
    await catalogueShown(page);
    await page.locator('#btn-settings').click();
    await page.locator('#btn-save-settings').click();
    await catalogueShown(page);
    await settle(page);
    assert.equal(await page.locator('#update-banner').isHidden(), true);
    assert.equal(world.invocations('fetch_launcher_version').length, 1);

    // The next start shows it again.
    await page.reload();
    await page.locator('#update-banner').waitFor();
  });
});

describe('servers with nothing newer to offer', () => {
  for (const [label, launcherVersion] of [
    ['the same version', '0.3.1'],
    ['an older version', '0.3.0'],
    ['a pre-release of the next version', '0.3.2-rc1'],
    ['an empty version', ''],
    ['no launcher record', undefined],
  ]) {
    test(`show no notice for ${label}`, async () => {
      const world = await catalogueWorld({ launcherVersion });
      try {
        const page = await world.openPage({ ow_server: world.server });
        await catalogueShown(page);
        await settle(page);
        assert.equal(world.invocations('fetch_launcher_version').length, 1);
        assert.equal(await page.locator('#update-banner').isHidden(), true);
        assert.equal(await page.locator('#banner').isHidden(), true);
        assert.match(await page.locator('#status-line').textContent(), /^2 escadrille/);
      } finally {
        await world.close();
      }
    });
  }
});

describe('newerVersion', () => {
  let world;
  after(() => world.close());

  test('compares the first three pieces as numbers', async () => {
    world = await catalogueWorld();
    const page = await world.openPage({ ow_server: world.server });
    await catalogueShown(page);
    const table = [
      ['0.3.2', '0.3.1', true],
      ['0.4', '0.3.1', true],
      ['0.3', '0.3.1', false],
      ['0.3', '0.3.0', false],
      ['1.0.0', '0.9.9', true],
      ['0.3.1', '0.3.1', false],
      ['0.3.1.5', '0.3.1', false],
      ['0.3.0', '0.3.1', false],
      ['0.3.2-rc1', '0.3.1', false],
      ['0.10.0', '0.9.0', true],
      [' 0 . 3 . 2 ', '0.3.1', true],
      ['0..2', '0.0.1', true],
    ];
    const results = await page.evaluate(
      (cases) => cases.map(([remote, local]) => newerVersion(remote, local)),
      table,
    );
    assert.deepEqual(results, table.map(([, , newer]) => newer));
  });
});

"""Loops: addLoop and differentialLoop always take the record path."""
import pytest

from recording import check, ret


@pytest.mark.parametrize('call,expected', [
    ('addLoop()', """
        call LoopData(0, 0, 0, 0, 0)
        get driver.modifyModel
        get C.ADDLOOP
        call driver.modifyModel(LoopData#1, C.ADDLOOP)"""),
    ('addLoop(2, 3, 1)', """
        call LoopData(2, 3, 1, 0, 0)
        get driver.modifyModel
        get C.ADDLOOP
        call driver.modifyModel(LoopData#1, C.ADDLOOP)"""),
    ('addLoop(existingnode=5, nosynapse=4, order=3, node=2, layer=1, loopdata=0)', """
        call LoopData(1, 2, 3, 4, 5)
        get driver.modifyModel
        get C.ADDLOOP
        call driver.modifyModel(LoopData#1, C.ADDLOOP)"""),
    ('addLoop(1, 2, loopdata=rec)', """
        bool rec
        get driver.modifyModel
        get C.ADDLOOP
        call driver.modifyModel(rec, C.ADDLOOP)"""),
    ('differentialLoop(rec)', """
        get driver.modifyModel
        get C.DIFFERENTIALLOOP
        call driver.modifyModel(rec, C.DIFFERENTIALLOOP)"""),
    ('differentialLoop(param=None)', """
        get driver.modifyModel
        get C.DIFFERENTIALLOOP
        call driver.modifyModel(None, C.DIFFERENTIALLOOP)"""),
])
@pytest.mark.parametrize('factory', [True, 0])
def test_loop_calls(rig, call, expected, factory):
    result = object()
    res = check(rig, call, expected, factory, recs={'rec': {}},
                script={'driver.modifyModel()': ret(result)})
    assert res is result

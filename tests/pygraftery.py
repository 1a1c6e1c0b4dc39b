"""Workshop for neural network
"""
newfactory = 4

from tarsel.vindra import vindraconst as C
from tarsel.vindra.vindrarecords import LoopData, SynapseData, NodeData, LayerData


class GrafteryError(Exception):
    pass


class graftery(object):
    """
    Neural network workshop.
    
    Usage of the modifyModel method with the different styles.
    """

    def __init__(self, target=None):
        super(graftery, self).__init__()
        self.driver = target

    def reinitModel(self):
        if newfactory:
            return None
        self.driver.action = C.MA_REINIT_MODEL

    def setOutputParams(self, name='', activ='', index=-1):
        if newfactory:
            return self.driver.mainModel.setOutputParams(name, activ, index)
        nlayer = self.driver.info[C.LAYER_COUNT]
        output = self.driver.info[C.OUTPUT_COUNT]
        if 0 <= index < output:
            nodedata = self.driver.getNodeInfo(nlayer - 1, index)
            nodedata.activation = C.getActivIndex(activ)
            if name:
                nodedata.name = name
            self.driver.modifyModel(nodedata, C.MODIFYNODE)
        else:
            for ind in range(output):
                nodedata = self.driver.getNodeInfo(nlayer - 1, ind)
                nodedata.activation = C.getActivIndex(activ)
                if name:
                    nodedata.name = name
                    if ind:
                        nodedata.name = nodedata.name + "_%d" % ind
                self.driver.modifyModel(nodedata, C.MODIFYNODE)
        return None

    def addLoop(self, layer=0, node=0, order=0, nosynapse=0, existingnode=0,
                loopdata=None):
        """Add a loop to the network."""
        if not loopdata:
            loopdata = LoopData(layer, node, order, nosynapse, existingnode)
        return self.driver.modifyModel(loopdata, C.ADDLOOP)

    def differentialLoop(self, param):
        """Add a differential loop to the network."""
        return self.driver.modifyModel(param, C.DIFFERENTIALLOOP)

    def addNode(self, layerindex=-2, nodeindex=-1, name='', activation='',
                nodeID=0, nodetype=1, style=0, nodeposition=0, value=0.0,
                netindex=-1, nodedata=None):
        """Add a node to the network."""
        if not nodedata:
            nodedata = NodeData(name=name, isnetname=0, layerindex=layerindex,
                                nodeindex=nodeindex, activation=activation,
                                nodeID=nodeID, nodetype=nodetype, style=style,
                                nodeposition=nodeposition, value=value,
                                netindex=netindex)
        return self.driver.modifyModel(nodedata, C.ADDNODE)

    def deleteNode(self, layerindex=-2, nodeindex=-1, style=0, netindex=-1,
                   nodedata=None):
        """delete a node from the network."""
        if newfactory:
            if nodedata:
                layerindex = nodedata.layerIndex
                nodeindex = nodedata.nodeindex
                style = nodedata.stylePos
            return self.driver.mainModel.deleteNode(layerindex, nodeindex, style)
        if not nodedata:
            nodedata = NodeData('', 0, layerindex, nodeindex, netindex=netindex,
                                style=style, activation='')
        return self.driver.modifyModel(nodedata, C.DELETENODE)

    def moveNode(self, originlayer=-2, originindex=-1, targetlayer=-2,
                 targetindex=-1, style=0, netindex=-1, synapsedata=None):
        """Move a node inside the network."""
        if newfactory:
            if synapsedata:
                originlayer = synapsedata.originlayer
                originindex = synapsedata.originindex
                targetlayer = synapsedata.targetlayer
                targetindex = synapsedata.targetindex
                style = synapsedata.style
            return self.driver.mainModel.moveNode(
                (targetlayer, targetindex), (originlayer, originindex),
                style=style)
        if not synapsedata:
            synapsedata = SynapseData(originlayer=originlayer,
                                      originindex=originindex,
                                      targetlayer=targetlayer,
                                      targetindex=targetindex,
                                      style=style, netindex=netindex)
        return self.driver.modifyModel(synapsedata, C.MOVENODE)

    def mergeNode(self, originlayer=-2, originindex=-1, targetlayer=-2,
                  targetindex=-1, inputbool=1, outputbool=1, netindex=-1,
                  synapsedata=None):
        """Merge two nodes in the network."""
        if newfactory:
            if synapsedata:
                originlayer = synapsedata.originlayer
                originindex = synapsedata.originindex
                targetlayer = synapsedata.targetlayer
                targetindex = synapsedata.targetindex
                inputbool = synapsedata.inputbool
                outputbool = synapsedata.outputbool
            return self.driver.mainModel.mergeNode(
                (targetlayer, targetindex), (originlayer, originindex),
                inputs=inputbool, outputs=outputbool)
        if not synapsedata:
            synapsedata = SynapseData(originlayer=originlayer,
                                      originindex=originindex,
                                      targetlayer=targetlayer,
                                      targetindex=targetindex,
                                      inputbool=inputbool,
                                      outputbool=outputbool,
                                      netindex=netindex)
        return self.driver.modifyModel(synapsedata, C.MERGENODE)

    def setNodeValue(self, layer=0, index=0, netindex=0, value=0.0):
        nodedata = self.driver.getNodeInfo(layer, index, netindex)
        nodedata.style = C.PS_KEEP_LINKS
        nodedata.value = value
        self.driver.modifyModel(nodedata, C.MODIFYNODE)

    def addInput(self, index=-1, name='', activation='', connect=False):
        """Add a new input to the model."""
        if connect:
            style = 0
        else:
            style = C.PS_KEEP_LINKS
        res = self.addNode(name=name, layerindex=0, nodeindex=index,
                           activation=activation, style=style)
        if connect:
            count = self.driver.info[1, C.II_P_LAYER_LENGTH]
            for ind in range(count):
                self.addSynapse(originlayer=0, originindex=index,
                                targetlayer=1, targetindex=ind)
        return res

    def isolateInput(self, index):
        """Destruction des liens issus d'une entrée indexée.
        """
        if newfactory:
            return self.driver.mainModel.isolateInput(index, C.LS_TELQUEL)
        ni = self.driver.info[C.INPUT_COUNT]
        if not (0 <= index < ni):
            raise IndexError
        nl = self.driver.info[C.LAYER_COUNT]
        for il in range(nl):
            ll = self.driver.layerLength(il)
            for j in range(ll):
                self.deleteLink(originlayer=0, originindex=index,
                                targetlayer=il, targetindex=j,
                                style=C.LS_TELQUEL)
        return None

    def modelXML(self):
        if newfactory:
            return self.driver.toFullXML()
        return self.driver.NMLstring

    def addLink(self, originlayer=-2, originindex=-1, targetlayer=-2,
                targetindex=-1, name='', style=0, netindex=0, value=0.0,
                synapsedata=None):
        """Add a link between two nodes of the network."""
        if newfactory:
            if synapsedata:
                originlayer = synapsedata.originlayer
                originindex = synapsedata.originindex
                targetlayer = synapsedata.targetlayer
                targetindex = synapsedata.targetindex
                name = synapsedata.name
                style = synapsedata.style
            return self.driver.mainModel.createLink(
                (targetlayer, targetindex), (originlayer, originindex),
                value=value, style=style, name=name)
        if not synapsedata:
            synapsedata = SynapseData(name=name, originlayer=originlayer,
                                      originindex=originindex,
                                      targetlayer=targetlayer,
                                      targetindex=targetindex, style=style,
                                      netindex=netindex, value=value)
        return self.driver.modifyModel(synapsedata, C.ADDLINK)

    def connectLayer(self, targetlayer, originlayer=-2, withBias=0, named=0,
                     fixed1=False):
        """Connect a node to a layer or a layer to a node in the network."""
        if originlayer <= -2:
            originlayer = targetlayer - 1
        elif originlayer == -1:
            withBias = 0
        if newfactory:
            targetcount = self.driver.mainModel.layerLength(targetlayer)
        else:
            targetcount = self.driver.info[targetlayer, C.II_P_LAYER_LENGTH]
        for targetindex in range(targetcount):
            targetname = self.driver.nodeNames[targetlayer, targetindex]
            if withBias:
                if named:
                    name = "bias-%s" % targetname
                else:
                    name = ''
                self.addLink(-1, 0, targetlayer, targetindex, name)
            if newfactory:
                origincount = self.driver.mainModel.layerLength(originlayer)
            else:
                origincount = self.driver.info[originlayer, C.II_P_LAYER_LENGTH]
            for originindex in range(origincount):
                if named:
                    originname = self.driver.nodeNames[originlayer, originindex]
                    name = str(originname) + "-" + str(targetname)
                else:
                    name = ''
                if fixed1:
                    self.addLink(originlayer, originindex, targetlayer,
                                 targetindex, name, style=C.LS_FIXE, value=1.0)
                else:
                    self.addLink(originlayer, originindex, targetlayer,
                                 targetindex, name)
        return None

    def deleteLink(self, originlayer=-2, originindex=-1, targetlayer=-2,
                   targetindex=-1, style=0, netindex=0, synapsedata=None):
        """Delete a link from the network."""
        if newfactory:
            if synapsedata:
                originlayer = synapsedata.originlayer
                originindex = synapsedata.originindex
                targetlayer = synapsedata.targetlayer
                targetindex = synapsedata.targetindex
                style = synapsedata.style
            return self.driver.deleteLink((targetlayer, targetindex),
                                          (originlayer, originindex),
                                          style=style)
        if not synapsedata:
            synapsedata = SynapseData(originlayer=originlayer,
                                      originindex=originindex,
                                      targetlayer=targetlayer,
                                      targetindex=targetindex, style=style,
                                      netindex=netindex)
        return self.driver.modifyModel(synapsedata, C.DELETELINK)

    deleteSynapse = deleteLink

    def modifyLink(self, name='', originlayer=-2, originindex=-1,
                   targetlayer=-2, targetindex=-1, style=0, netindex=0,
                   value=0.0, synapsedata=None):
        """Modify a link in the network."""
        if not synapsedata:
            synapsedata = SynapseData(name=name, originlayer=originlayer,
                                      originindex=originindex,
                                      targetlayer=targetlayer,
                                      targetindex=targetindex, style=style,
                                      netindex=netindex, value=value)
        return self.driver.modifyModel(synapsedata, C.MODIFYLINK)

    def addLayers(self, layerAdd):
        if layerAdd is None:
            layerAdd = []
        elif isinstance(layerAdd, LayerData):
            layerAdd = [layerAdd]
        for layer in layerAdd:
            self.addLayer(layerdata=layer)
        return None

    def addLayer(self, name='', index=0, length=0, activfunc='TANH', ntype=1,
                 value=None, style=0, layerdata=None):
        """Add a layer in the network."""
        if not layerdata:
            layerdata = LayerData(name=name, index=index, length=length,
                                  activfunc=activfunc, ntype=ntype, style=style)
        res = self.driver.modifyModel(layerdata, C.ADDLAYER)
        if value is not None:
            for i in range(length):
                nodedata = self.driver.getNodeInfo(layerindex=index, nodeindex=i)
                nodedata.value = value
                self.driver.modifyModel(nodedata, C.MODIFYNODE)
        return res

    def deleteLayer(self, index=-2, style=0, layerdata=None):
        """Delete a layer from the network."""
        if newfactory:
            if layerdata:
                index = layerdata.index
                style = layerdata.stylePos
            return self.driver.mainModel.deleteLayer(index, style)
        if not layerdata:
            layerdata = LayerData(index=index, style=style)
        return self.driver.modifyModel(layerdata, C.DELETELAYER)

    def compactModel(self, style=0):
        """Delete all unused nodes and empty layers."""
        return self.driver.modifyModel(style, C.COMPACTMODEL)

    def nodeSynapseList(self, layerindex=-1, nodeindex=-1, nodedata=None):
        """return a list of TSynapseData structure describing the child links
        of issued from the indexed node."""
        nID = self.driver.getNodeInfo(layerindex=layerindex,
                                      nodeindex=nodeindex,
                                      nodedata=nodedata).nodeID
        res = []
        for i in range(self.driver.info[nID, C.II_P_SYN_CHILDREN]):
            synID = self.driver.info[nID + 65536 * i, C.II_P_SYN_CHILD_NUM]
            res.append(self.driver.getSynapseInfo(SynID=synID))
        return res

    def normalizeOutputs(self, normalizer, index=-1, addlayer=False):
        nc = self.driver.info[C.LAYER_COUNT]
        if newfactory:
            model = self.driver.mainModel
        else:
            model = self.driver
        if addlayer and len(normalizer):
            oldnames = list(model.outputNames)
            for i, nam in enumerate(oldnames):
                model.outputNames[i] = "%s_N" % nam
            self.addLayer('', nc, self.driver.info[C.OUTPUT_COUNT], activfunc='')
            for i, nam in enumerate(oldnames):
                model.outputNames[i] = nam
                self.addLink(nc - 1, i, nc, i,
                             style=C.LS_FIXE + C.LS_TELQUEL, value=1.0)
            return self.normalizeOutputs(normalizer, index)
        if index < 0:
            for i, norm in enumerate(normalizer):
                self.normalizeOutputs(norm, i)
            return None
        if normalizer is None:
            return None
        if not (normalizer[0] != 0.0 or normalizer[1] != 1.0):
            return None
        nam = model.outputNames[index]
        self.addLink(-1, 0, nc - 1, index, name="mean(%s)" % nam,
                     style=C.LS_FIXE + C.LS_TELQUEL, value=normalizer[0])
        if newfactory:
            syn = model.getLink((nc - 2, index), (nc - 1, index), style=C.LS_FIXE)
            if not syn:
                return None
            syn.value = normalizer[1]
            syn.sname = "stddev(%s)" % nam
        else:
            syninfo = self.driver.getSynapseInfo(nc - 2, index, nc - 1, index,
                                                 style=C.LS_FIXE)
            syninfo.value = normalizer[1]
            syninfo.sname = "stddev(%s)" % nam
            self.driver.modifyModel(syninfo, C.MODIFYLINK)
        return None

    def normalizeInputs(self, normalizer, index=-1, addlayer=False):
        if newfactory:
            model = self.driver.mainModel
        else:
            model = self.driver
        if not model.inputCount:
            return None
        if addlayer and len(normalizer):
            oldnames = list(self.driver.mainModel.inputNames)
            for i, nam in enumerate(oldnames):
                model.inputNames[i] = "%s_N" % nam
            self.addLayer('', 1, self.driver.info[C.INPUT_COUNT], activfunc='')
            for i, nam in enumerate(oldnames):
                model.inputNames[i] = nam
                syndata = SynapseData(originlayer=1, originindex=i,
                                      targetlayer=0, targetindex=i,
                                      inputbool=0, outputbool=1)
                self.driver.modifyModel(syndata, C.MERGENODE)
                self.addLink(0, i, 1, i, name="stddev(%s)" % nam,
                             style=C.LS_FIXE + C.LS_TELQUEL, value=1.0)
            return self.normalizeInputs(normalizer, index)
        if index < 0:
            for i, norm in enumerate(normalizer):
                self.normalizeInputs(norm, i)
            return None
        if normalizer is None:
            return None
        if not (normalizer[0] != 0.0 or normalizer[1] != 1.0):
            return None
        nam = model.inputNames[index]
        # The stage node carries (x - mean) / deviation: the input comes in
        # with weight 1 / deviation, the bias node with -mean / deviation.
        first = normalizer[0]
        second = normalizer[1]
        mean = _real(first)
        deviation = _real(second)
        if not (_finite(mean) and _finite(deviation)):
            raise ValueError("normalisation pair of input %r is not finite: "
                             "(%r, %r)" % (index, mean, deviation))
        if deviation == 0.0:
            raise ZeroDivisionError("standard deviation of input %r is zero"
                                    % (index,))
        fixedvalue = 1.0 / deviation
        biasvalue = -mean / deviation
        if not (_finite(fixedvalue) and _finite(biasvalue)):
            raise ValueError("normalisation pair of input %r gives a weight "
                             "out of range: (%r, %r)" % (index, mean, deviation))
        self.addLink(-1, 0, 1, index, name="mean(%s)" % nam,
                     style=C.LS_FIXE + C.LS_TELQUEL, value=biasvalue)
        if newfactory:
            syn = model.getLink((0, index), (1, index), style=C.LS_FIXE)
            if not syn:
                return None
            syn.value = fixedvalue
            syn.sname = "stddev(%s)" % nam
        else:
            syninfo = self.driver.getSynapseInfo(0, index, 1, index,
                                                 style=C.LS_FIXE)
            syninfo.value = fixedvalue
            st = "stddev(%s)" % nam
            syninfo.sname = st.encode('ascii', 'ignore').decode('ascii')
            self.driver.modifyModel(syninfo, C.MODIFYLINK)
        return None

    addSynapse = addLink
    modifySynapse = modifyLink


def _real(x):
    # The C API's float conversion: floats, __float__ and __index__, no text.
    if isinstance(x, (str, bytes, bytearray, memoryview)):
        raise TypeError("must be real number, not %s" % type(x).__name__)
    return float(x)


def _finite(x):
    return x - x == 0.0
